#!/usr/bin/env bash
# Undo of a typed rotation shows the restored picture at once: with the Move tool, 3 typed into
# the transform bar's angle field and Return turn the picture (its colour now reaches past its
# old corners); Ctrl+Z puts it back, and the canvas shows the picture where it was, all of it,
# with the zoom untouched.
source "$(dirname "$0")/driver.sh"

count_now() {
  shoot_screen
  read -r count _ <<<"$(colour_area "$colour" "$win_x" "$canvas_end")"
}
start_on_picture_layer v
before=$picture_pixels
box="$left $top $right $bottom"
zoom_lines=$(grep -c "zoom" "$log")

# The angle field: the last field of the Move tool's bar, right of Scale.
window_geometry "$window"
angle="$(( win_x + ANGLE_X )) $(( win_y + 81 ))"
click $angle
key ctrl+a
type_text 3
key Return
# Turned by 3 degrees about its centre, the picture covers a point just above its old top edge
# near the right corner, and no longer its old top left corner.
wait_screen_pixels 10 "$colour" 4 "$(( right - 30 )),$(( top - 5 ))" \
  || fail "3 degrees typed and Return did not turn the picture: $near"
echo "the picture turned by 3 degrees"

key ctrl+z
end=$(( SECONDS + 10 ))
while :; do
  count_now
  read -r count l t r b <<<"$(colour_area "$colour" "$win_x" "$canvas_end")"
  [ "$count" -eq "$before" ] && [ "$l $t $r $b" = "$box" ] && break
  [ $SECONDS -lt $end ] \
    || fail "after Ctrl+Z the canvas shows $count pixels of the picture's colour in $l $t $r $b, not $before in $box"
  sleep 0.2
done
[ "$(grep -c "zoom" "$log")" -eq "$zoom_lines" ] || fail "the zoom changed"
echo "Ctrl+Z showed the picture where it was at once"
passed
