#!/usr/bin/env bash
# Undo of a typed rotation shows the restored picture at once: with the Move tool, 3 typed into
# the transform bar's angle field and Return turn the picture (two corners of the document show
# the checkerboard); Ctrl+Z puts it back, and the canvas shows the picture where it was, all of
# it, with the zoom untouched.
source "$(dirname "$0")/driver.sh"

# The Move tool is the one in hand at start.
start_on_picture
before=$picture_pixels
box="$left $top $right $bottom"
zoom_lines=$(grep -c "zoom" "$log")

# The angle field: the last field of the Move tool's bar, right of Scale.
window_geometry "$window"
click $(( win_x + 930 )) $(( win_y + 82 ))
key ctrl+a
type_text 3
key Return
# Turned by 3 degrees clockwise about its centre inside the document, the picture leaves the
# document's top right and bottom left corners to the checkerboard.
end=$(( SECONDS + 10 * time_factor ))
until shoot_screen && ! pixels_near "$colour" 30 "$(( right - 8 )),$(( top + 4 ))" \
      && ! pixels_near "$colour" 30 "$(( left + 8 )),$(( bottom - 4 ))"; do
  [ $SECONDS -lt $end ] || fail "3 degrees typed and Return did not turn the picture"
  sleep 0.2
done
echo "the picture turned by 3 degrees"

key ctrl+z
end=$(( SECONDS + 10 * time_factor ))
while :; do
  shoot_screen
  read -r count l t r b <<<"$(colour_area "$colour" "$win_x" "$canvas_end")"
  [ "$count" -eq "$before" ] && [ "$l $t $r $b" = "$box" ] && break
  [ $SECONDS -lt $end ] \
    || fail "after Ctrl+Z the canvas shows $count pixels of the picture's colour in $l $t $r $b, not $before in $box"
  sleep 0.2
done
[ "$(grep -c "zoom" "$log")" -eq "$zoom_lines" ] || fail "the zoom changed"
echo "Ctrl+Z showed the picture where it was at once"
passed
