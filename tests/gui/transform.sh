#!/usr/bin/env bash
# Moving a layer by its frame: the Move button of the tool rail shows the picture's frame with
# white handles at its corners; a drag from inside the picture moves it 100 pixels to the right
# (the layer's frame and handles go with it), and Ctrl+Z puts it back.
source "$(dirname "$0")/driver.sh"

start_on_picture

# The rail runs down the window's left side below the tool bar: the marquee's button, then back
# to the first one, Move.
rail_x=$(( win_x + 28 ))
click "$rail_x" $(( win_y + 188 ))
sleep 0.3
click "$rail_x" $(( win_y + 147 ))
sleep 0.3
middle_y=$(( (top + bottom) / 2 ))
# Handles: white squares centred on the frame's corners, which lie on the picture's border.
wait_screen_pixels 5 "#ffffff" 30 "$(( left - 1 )),$(( top - 1 ))" "$(( left - 1 )),$(( bottom + 1 ))" \
  "$(( right + 1 )),$(( top - 1 ))" "$(( right + 1 )),$(( bottom + 1 ))" \
  || fail "no white handle at the picture's corners: $near"

start_x=$(( (left + right) / 2 ))
moves=()
for step in 10 20 30 40 50 60 70 80 90 100; do moves+=("$(( start_x + step )),$middle_y"); done
drag "$start_x,$middle_y" "${moves[@]}"
# Away from the canvas, so that no cursor lies over what is checked.
move $(( win_x + win_width / 2 )) $(( win_y + win_height - 10 ))
new_left=$(( left + 100 ))
wait_screen_pixels 5 "$colour" 4 "$(( new_left + 10 )),$middle_y" "$(( new_left + 10 )),$(( top + 10 ))" \
  "$(( right - 10 )),$middle_y" || fail "the picture's colour is not right of its new left edge: $near"
# The handles come back once the drag has ended.
wait_screen_pixels 5 "#ffffff" 30 "$(( new_left - 1 )),$(( top - 1 ))" "$(( new_left - 1 )),$(( bottom + 1 ))" \
  || fail "no white handle at the moved picture's left corners: $near"
for x in $(( left + 10 )) $(( left + 50 )) $(( left + 90 )); do
  pixels_near "$colour" 40 "$x,$middle_y" && fail "the picture's colour stays where the picture was: $x,$middle_y"
done

key ctrl+z
wait_screen_pixels 5 "$colour" 4 "$(( left + 10 )),$middle_y" "$(( left + 50 )),$middle_y" \
  || fail "Ctrl+Z left the picture moved: $near"
read -r after after_left after_top after_right after_bottom \
  <<<"$(colour_area "$colour" "$win_x" "$canvas_end")"
[ "$after_left $after_top $after_right $after_bottom" = "$left $top $right $bottom" ] \
  || fail "after Ctrl+Z the picture lies at $after_left,$after_top to $after_right,$after_bottom," \
          "not $left,$top to $right,$bottom"
echo "move by the frame and undo: ok"
passed
