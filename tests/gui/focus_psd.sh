#!/usr/bin/env bash
# Photoshop files that need no conversion, named on the command line: the sheet shown while the
# file is read closes by itself, and the keyboard is back in the main window at once. Ctrl+Shift+E
# pressed as soon as the file is in, with no click anywhere, opens the Export PNG dialog; after
# Escape there, the tool keys reach the canvas (B, then V, each shown checked on the rail).
source "$(dirname "$0")/driver.sh"

data=${VELLANOR_TESTDATA:-$gui_dir/../../../shared/testdata}/psd
[ -d "$data" ] || skip "no Photoshop test files in $data"

# Waits up to $2 seconds for the log to hold $1 lines matching "imported a Photoshop file".
imported() {
  local end=$(( SECONDS + $2 ))
  until [ "$(grep -c "imported a Photoshop file" "$log")" -ge "$1" ]; do
    [ $SECONDS -lt $end ] || return 1
    sleep 0.05
  done
}
# Waits up to 5 s for the checked button to change from $1; prints its top.
checked_change() {
  local end=$(( SECONDS + 5 * time_factor )) now
  while :; do
    now=$(checked_top)
    [ "$now" -ge 0 ] && [ "$now" != "$1" ] && { echo "$now"; return 0; }
    [ $SECONDS -lt $end ] || return 1
    sleep 0.1
  done
}

for file in 1layer.psd 1layer.psb layers-minimal/pixel-layer.psd; do
  [ -f "$data/$file" ] || skip "no $data/$file"
  start "$data/$file"
  window=$(find_window '^Untitled\*$' 30) || fail "$file: no window named 'Untitled*' within 30 s"
  imported 1 30 || { cat "$log"; fail "$file was not imported without a question"; }
  sleep 1.5 # the import's last step ends on the next turn of the event loop
  key ctrl+shift+e
  dialog=$(find_active "Export PNG" 10) \
    || { tail -20 "$log"; fail "$file: Ctrl+Shift+E at once showed no Export PNG dialog (the active window is '$(xdotool getwindowname "$(xdotool getactivewindow 2>/dev/null)" 2>/dev/null)')"; }
  key Escape
  find_active 'Untitled*' 10 >/dev/null || fail "$file: Escape on the Export PNG dialog left the main window inactive"
  window_geometry "$window"
  first=$(checked_top)
  key b
  second=$(checked_change "$first") || fail "$file: B after the Export PNG dialog closed picked no other tool"
  key v
  checked_change "$second" >/dev/null || fail "$file: V after B picked no other tool"
  echo "$file: Ctrl+Shift+E at once opened the Export PNG dialog; B and V then reached the canvas"
  stop "$app"
  app=""
done
passed
