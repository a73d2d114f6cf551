#!/usr/bin/env bash
# Cropping: with the crop tool (C in the layers panel), a square dragged inside the 4:3 picture
# and Return leave a square picture on the canvas; Ctrl+Z brings the 4:3 one back.
source "$(dirname "$0")/driver.sh"

start_on_picture
read -r thumb thumb_left thumb_top thumb_right thumb_bottom \
  <<<"$(colour_area "$colour" "$canvas_end" $(( win_x + win_width )))"
[ "$thumb" -gt 0 ] || fail "the layers panel shows no thumbnail of the picture"
click $(( (thumb_left + thumb_right) / 2 )) $(( (thumb_top + thumb_bottom) / 2 ))
key c

side=$(( (bottom - top) * 60 / 100 ))
x0=$(( left + (right - left) / 5 ))
y0=$(( top + (bottom - top) / 5 ))
moves=()
for step in 0 1 2 3 4 5 6 7 8; do
  moves+=("$(( x0 + side * step / 8 )),$(( y0 + side * step / 8 ))")
done
drag "${moves[@]}"
move $(( win_x + win_width / 2 )) $(( win_y + win_height - 10 ))
key Return
wait_ratio 10 970 1030 || fail "after the crop the picture's area ($area) has the ratio $ratio/1000, not square"

key ctrl+z
wait_ratio 10 1320 1350 || fail "after Ctrl+Z the picture's area ($area) has the ratio $ratio/1000, not 4:3"
echo "crop to a square and undo: ok"
passed
