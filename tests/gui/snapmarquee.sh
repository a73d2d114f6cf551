#!/usr/bin/env bash
# Snapping a marquee to a guide: with the rulers shown (Ctrl+R) a guide is dragged from the top
# ruler onto the picture; a marquee dragged with M whose lower corner is let go 5 pixels above
# the guide ends on the guide: the marching ants run along it.
source "$(dirname "$0")/driver.sh"

start_on_picture
key ctrl+r
sleep 0.5
# The rulers push the canvas; the picture is found again.
shoot_screen
read -r count left top right bottom <<<"$(colour_area "$colour" "$win_x" "$canvas_end")"
[ "$count" -ge 100000 ] || fail "the canvas shows $count pixels of the picture's colour"
x=$(( (left + right) / 2 ))
ruler_y=$(( top - 1 ))
above=($(column_colours "$x" $(( top - 80 )) "$top"))
for (( i = ${#above[@]} - 1; i >= 0; i-- )); do
  [ "${above[i]}" = "#333333" ] && { ruler_y=$(( top - 80 + i )); break; }
done
[ "$ruler_y" -lt $(( top - 1 )) ] || fail "no ruler above the picture after Ctrl+R: ${above[*]}"

# The guide, about two thirds down the picture.
target=$(( top + (bottom - top) * 2 / 3 ))
y=$(( ruler_y - 4 ))
drag "$x,$y" "$x,$(( y + 10 ))" "$x,$(( (y + target) / 2 ))" "$x,$target" "$x,$target"
move $(( win_x + win_width / 2 )) $(( win_y + win_height - 10 ))
sleep 0.5
shoot_screen
guide_y="" best=0
for (( row = target - 4; row <= target + 4; row++ )); do
  n=0
  for c in $(row_colours "$row" "$left" "$right"); do
    [ $(( 16#${c:3:2} )) -ge 160 ] && [ $(( 16#${c:1:2} )) -le 40 ] && n=$(( n + 1 ))
  done
  [ "$n" -gt "$best" ] && { best=$n; guide_y=$row; }
done
[ $(( best * 10 )) -ge $(( (right - left) * 9 )) ] || fail "no guide near row $target ($best cyan pixels)"
echo "guide at row $guide_y"

press_on_picture_layer m
x0=$(( left + (right - left) / 4 )) y0=$(( top + (bottom - top) / 4 ))
x1=$(( left + (right - left) * 3 / 4 )) y1=$(( guide_y - 5 ))
drag "$x0,$y0" "$(( (x0 + x1) / 2 )),$(( (y0 + y1) / 2 ))" "$x1,$(( y1 - 10 ))" "$x1,$y1"
move $(( win_x + win_width / 2 )) $(( win_y + win_height - 10 ))
wait_ants 5 "$x0" "$y0" "$x1" "$guide_y" || fail "the marquee's lower edge is not on the guide: $near"
echo "marquee snapped to the guide: ok"
passed
