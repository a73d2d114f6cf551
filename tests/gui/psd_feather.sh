#!/usr/bin/env bash
# Photoshop files whose reading once grew with numbers they hold, not with their pixels: 40 layers
# of 1 x 1 masks feathered 1,000 pixels on a 10,000 x 10,000 canvas (4 KB; each mask took 40 s to
# soften) import within seconds, and the picture opened with them follows; 200 gradient fills of
# 2,000 stops each (86 MB) are refused with an alert naming the limit, the window answering, and
# the picture opened after them still comes in. Cancel on the sheet of a file still being read
# (five layers of 6,000 x 6,000 pixels, over a second to decode) lets the picture opened after it
# come in within a second.
source "$(dirname "$0")/driver.sh"

"$python" -S "$gui_dir/make_costly_psd.py" "$root/feathered.psd" feathered 40 10000 1000 \
  || fail "could not write feathered.psd"
"$python" -S "$gui_dir/make_costly_psd.py" "$root/gradients.psd" gradient 200 1000 2000 \
  || fail "could not write gradients.psd"
"$python" -S "$gui_dir/make_costly_psd.py" "$root/plain.psd" plain 8 6000 || fail "could not write plain.psd"
fixture_png after.png 64 48 "#20a040"

start "$root/feathered.psd" "$root/after.png"
window=$(find_window '^Untitled' 30) || fail "no main window"
began=$SECONDS
logged "imported a Photoshop file of 40 layers" 20 || { cat "$log"; fail "feathered.psd was not imported within 20 s"; }
logged "imported .*after.png" 10 || { cat "$log"; fail "after.png did not follow feathered.psd"; }
echo "feathered: ok ($(( SECONDS - began )) s)"
window_geometry "$window"
shoot_window "$window"
keep_shot feathered "${VELLANOR_GUI_KEEP:-$root/out}" >/dev/null
stop "$app"
app=""

refused_then_next gradients.psd after.png "200 million steps" gradients

# On a busy machine the window may come up only as the read ends: the file is opened again then,
# up to three times, until Escape reaches the sheet while the file is still being read.
for attempt in 1 2 3; do
  start "$root/plain.psd" "$root/after.png"
  window=$(find_window '^Untitled' 30) || fail "no main window"
  # The sheet as soon as it is the active window, or the read's end if that comes first.
  sheet=""
  end=$(( SECONDS + 30 * time_factor ))
  until [ -n "$sheet" ] || grep -q "imported a Photoshop file" "$log"; do
    [ "$(xdotool getactivewindow getwindowname 2>/dev/null)" = "Open “plain.psd”?" ] && sheet=shown
    [ $SECONDS -lt $end ] || { cat "$log"; fail "no sheet while plain.psd was read"; }
    [ -n "$sheet" ] || sleep 0.05
  done
  if [ -n "$sheet" ]; then
    key Escape
    cancelled=$(date +%s%N)
    logged "imported .*after.png" 10 || { cat "$log"; fail "after.png did not follow the cancelled plain.psd"; }
    waited=$(( ($(date +%s%N) - cancelled) / 1000000 ))
    grep -q "imported a Photoshop file" "$log" || break
  fi
  echo "plain.psd was read before Escape reached its sheet (attempt $attempt)"
  stop "$app"
  app=""
  # A machine too busy to show the sheet before the read ends cannot tell Cancel's timing.
  [ "$attempt" -lt 3 ] || skip "plain.psd was read to the end before Escape, three times"
done
[ "$waited" -le 1000 ] || fail "after.png came in $waited ms after Cancel"
echo "cancelled: ok (after.png $waited ms after Cancel)"
passed
