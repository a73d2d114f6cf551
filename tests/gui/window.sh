#!/usr/bin/env bash
# The main window as it first appears: a picture given relative to the start-up folder opens in
# the first tab, in a window of the expected size and title, with the picture on the canvas.
source "$(dirname "$0")/driver.sh"

start_with_picture
window_geometry "$window"
[ "$win_width" = 1180 ] && [ "$win_height" = 780 ] \
  || fail "window is ${win_width} x ${win_height}, expected 1180 x 780"
name=$(xprop -id "$window" WM_NAME)
echo "$name" | grep -q '"Untitled\*"' || fail "WM_NAME is $name"
grep -q "info vellanor.app: Vellanor 1.4.9 on Qt" "$log" || fail "no start-up log line"
grep -q "imported $root/photo.png" "$log" || { cat "$log"; fail "the picture was not imported by its absolute path"; }
expect_picture "$window"
echo "window, title and picture: ok"
passed
