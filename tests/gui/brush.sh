#!/usr/bin/env bash
# A brush stroke: clicking the picture's layer and pressing B picks the brush and D the default
# colours (black on white); a drag across the picture paints its path black, and Ctrl+Z brings
# the pixels back.
source "$(dirname "$0")/driver.sh"

start_on_picture
# The layers panel shows the picture as a thumbnail: a click on it makes the list take the keys.
read -r thumb thumb_left thumb_top thumb_right thumb_bottom \
  <<<"$(colour_area "$colour" "$canvas_end" $(( win_x + win_width )))"
[ "$thumb" -gt 0 ] || fail "the layers panel shows no thumbnail of the picture"
click $(( (thumb_left + thumb_right) / 2 )) $(( (thumb_top + thumb_bottom) / 2 ))
key b d
# The Move tool's frame, with white handles at the picture's corners, goes with the tool: the
# picture as the brush sees it is measured once the handles are gone.
end=$(( SECONDS + 5 * time_factor ))
until shoot_screen && ! pixels_near "#ffffff" 30 "$(( left - 1 )),$(( top - 1 ))"; do
  [ $SECONDS -lt $end ] || fail "the Move tool's frame stays with the brush"
  sleep 0.1
done
read -r before left top right bottom <<<"$(colour_area "$colour" "$win_x" "$canvas_end")"

# A point of the picture as X,Y on the screen, $1 and $2 percent of the picture's width and height
# from its top left corner.
at() {
  echo "$(( left + (right - left) * $1 / 100 )),$(( top + (bottom - top) * $2 / 100 ))"
}
# A zigzag across the picture through these corners, moved along in small steps; $path holds the
# corners and the middles of the lines between them.
corners=("20,40" "35,60" "50,40" "65,60" "80,40")
moves=()
path=()
previous=""
for corner in "${corners[@]}"; do
  IFS=, read -r cx cy <<<"$corner"
  if [ -z "$previous" ]; then
    moves+=("$(at "$cx" "$cy")")
  else
    IFS=, read -r px py <<<"$previous"
    for step in 1 2 3 4; do
      moves+=("$(at $(( px + (cx - px) * step / 4 )) $(( py + (cy - py) * step / 4 )))")
    done
    path+=("$(at $(( (px + cx) / 2 )) $(( (py + cy) / 2 )))")
  fi
  path+=("$(at "$cx" "$cy")")
  previous=$corner
done
away=("$(at 8 50)" "$(at 50 15)" "$(at 20 85)" "$(at 80 85)" "$(at 92 50)" "$(at 50 85)")
drag "${moves[@]}"
# Away from the canvas, so that nothing drawn under the pointer is taken for the picture.
move $(( win_x + win_width / 2 )) $(( win_y + win_height - 10 ))
wait_screen_pixels 5 "#000000" 40 "${path[@]}" || fail "the brush left the picture's colour on its path: $near"
pixels_near "$colour" 4 "${away[@]}" || fail "the brush painted away from its path: $near"

key ctrl+z
wait_screen_pixels 5 "$colour" 4 "${path[@]}" || fail "Ctrl+Z left the path painted: $near"
read -r after after_left after_top after_right after_bottom \
  <<<"$(colour_area "$colour" "$win_x" "$canvas_end")"
[ "$after $after_left $after_top $after_right $after_bottom" = "$before $left $top $right $bottom" ] \
  || fail "after Ctrl+Z the picture's colour covers $after pixels in $after_left,$after_top to" \
          "$after_right,$after_bottom, not $before in $left,$top to $right,$bottom"
echo "brush stroke and undo: ok"
passed
