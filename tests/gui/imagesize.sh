#!/usr/bin/env bash
# Image Size: Image ▸ Image Size… (Ctrl+Alt+I) on the 400 x 300 picture; with the ratio unlocked
# a height of 400 makes the picture square on the canvas; Ctrl+Z brings the 4:3 one back.
source "$(dirname "$0")/driver.sh"

start_with_picture
activate "$window"
window_geometry "$window"
canvas_end=$(( win_x + win_width - panel_width ))
wait_ratio 10 1320 1350 || fail "the picture's area ($area) is not 4:3 before the resize"

key ctrl+alt+i
sheet=$(find_active "Image Size" 10) || fail "Ctrl+Alt+I opened no Image Size sheet"
activate "$sheet"
# The sheet opens on the width; Tab goes to the height, then to "Lock aspect ratio".
key Tab Tab space shift+Tab ctrl+a
type_text 400
key Return
wait_ratio 15 970 1030 || fail "after the resize the picture's area ($area) has the ratio $ratio/1000, not square"

key ctrl+z
wait_ratio 10 1320 1350 || fail "after Ctrl+Z the picture's area ($area) has the ratio $ratio/1000, not 4:3"
echo "image size to a square and undo: ok"
passed
