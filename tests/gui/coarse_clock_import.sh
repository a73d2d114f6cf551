#!/usr/bin/env bash
# A picture on a file system whose clock keeps whole seconds (as memory cards' do), written a
# moment before File ▸ Import Images… opens it. Rewritten in place (another colour, the same
# size) as soon as the program holds it open, it is refused with the alert that the file changed
# while it was read, and no layer is added; written again and left alone, it imports whole. The
# file system is an ext4 with 128-byte inodes, loop-mounted (as root); where none can be, the path
# is skipped.
source "$(dirname "$0")/driver.sh"

card="$root/card"
mkdir "$card"
truncate -s 1G "$root/card.img"
{ mkfs.ext4 -q -F -I 128 "$root/card.img" >/dev/null 2>&1 && mount -o loop "$root/card.img" "$card" 2>/dev/null; } \
  || skip "no file system with whole-second times can be mounted here"
watcher=""
trap 'stop "$watcher"; umount -l "$card" 2>/dev/null; cleanup' EXIT
picture="$card/card.tiff"
write_picture() { "$python" -S "$gui_dir/make_tiff.py" "$picture" 8000 6000 "$@" || fail "could not write card.tiff"; }
# The count of pixels of that colour on the canvas, in a new screenshot.
canvas_count() {
  shoot_screen
  read -r count _ <<<"$(colour_area "$1" "$win_x" $(( win_x + win_width - panel_width )))"
  echo "$count"
}
# Types the picture's path into File ▸ Import Images…, writes it in black, and presses Return.
import_written_picture() {
  activate "$window"
  local dialog
  dialog=$(open_import_dialog) || fail "File ▸ Import Images… opened no file dialog"
  activate "$dialog"
  key ctrl+a
  type_text "$picture"
  write_picture "#000000"
  [ -z "${1:-}" ] || "$1"
  key Return
}
# Rewrites the picture in white once the program has held it open for two looks 10 ms apart (the
# looks at its signature that come before the read end at once).
rewrite_once_held() {
  (
    held=0
    while [ $held -lt 2 ]; do
      if [ -n "$(find "/proc/$app/fd" -lname "$picture" 2>/dev/null)" ]; then held=$(( held + 1 )); else held=0; fi
      sleep 0.01
    done
    write_picture "#ffffff" inplace
  ) &
  watcher=$!
}

start_with_picture
window_geometry "$window"

import_written_picture rewrite_once_held
alert=$(find_active "Vellanor" 30) || { cat "$log"; fail "the picture rewritten while read showed no alert"; }
sleep 0.5
shoot_screen
keep_shot refused "${VELLANOR_GUI_KEEP:-$root/out}" >/dev/null
grep -q "cannot import .*card.tiff: the file changed while it was read" "$log" \
  || { cat "$log"; fail "the alert is not the refusal of a changed file"; }
! grep -q "imported .*card.tiff" "$log" || { cat "$log"; fail "the rewritten picture was imported"; }
activate "$alert"
key Return
wait "$watcher"
watcher=""
[ "$(canvas_count "$colour")" -ge 60000 ] || fail "the canvas changed after the refusal"
echo "rewritten while read: refused"

import_written_picture
logged "imported .*card.tiff 8000 x 6000" 30 || { cat "$log"; fail "the picture left alone was not imported"; }
end=$(( SECONDS + 15 * time_factor ))
until [ "$(canvas_count "#000000")" -ge 60000 ]; do
  [ $SECONDS -lt $end ] || fail "the imported picture does not show on the canvas"
  sleep 0.2
done
echo "left alone: imported"
passed
