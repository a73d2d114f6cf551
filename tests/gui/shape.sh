#!/usr/bin/env bash
# The shape tool: with the picture's layer clicked, U picks the tool (a rectangle) and D the
# default colours; a drag inside the picture shows the rectangle while dragging and leaves a black
# rectangle layer; Ctrl+Z takes it away. Shift+U steps to the ellipse, whose corners stay clear.
source "$(dirname "$0")/driver.sh"

start_with_picture
activate "$window"
window_geometry "$window"
canvas_end=$(( win_x + win_width - panel_width ))
shoot_screen
read -r before left top right bottom <<<"$(colour_area "$colour" "$win_x" "$canvas_end")"
[ "$before" -ge 120000 ] || fail "the screen shows $before pixels of the picture's colour on the canvas"
read -r thumb thumb_left thumb_top thumb_right thumb_bottom \
  <<<"$(colour_area "$colour" "$canvas_end" $(( win_x + win_width )))"
[ "$thumb" -gt 0 ] || fail "the layers panel shows no thumbnail of the picture"
click $(( (thumb_left + thumb_right) / 2 )) $(( (thumb_top + thumb_bottom) / 2 ))
key u d
end=$(( SECONDS + 5 ))
until shoot_screen && ! pixels_near "#ffffff" 30 "$(( left - 1 )),$(( top - 1 ))"; do
  [ $SECONDS -lt $end ] || fail "the Move tool's frame stays with the shape tool"
  sleep 0.1
done

at() {
  echo "$(( left + (right - left) * $1 / 100 )),$(( top + (bottom - top) * $2 / 100 ))"
}
box() {
  local moves=()
  for step in 0 1 2 3 4 5 6 7 8; do
    moves+=("$(at $(( 30 + 40 * step / 8 )) $(( 30 + 40 * step / 8 )))")
  done
  drag "${moves[@]}"
  move $(( win_x + win_width / 2 )) $(( win_y + win_height - 10 ))
}
inside=("$(at 35 35)" "$(at 50 50)" "$(at 65 65)" "$(at 33 67)")
outside=("$(at 20 50)" "$(at 80 50)" "$(at 50 20)" "$(at 50 80)")

box
wait_screen_pixels 5 "#000000" 8 "${inside[@]}" || fail "the rectangle is not black inside: $near"
pixels_near "$colour" 4 "${outside[@]}" || fail "the rectangle reaches beyond its box: $near"

key ctrl+z
wait_screen_pixels 5 "$colour" 4 "${inside[@]}" || fail "Ctrl+Z left the rectangle: $near"

key shift+u
box
wait_screen_pixels 5 "#000000" 8 "$(at 50 50)" "$(at 40 40)" || fail "the ellipse is not black inside: $near"
pixels_near "$colour" 4 "$(at 32 32)" "$(at 68 32)" || fail "the ellipse fills its box's corners: $near"
echo "rectangle, undo and ellipse: ok"
passed
