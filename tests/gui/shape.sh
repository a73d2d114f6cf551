#!/usr/bin/env bash
# The shape tool: with the picture's layer clicked, U picks the tool (a rectangle) and D the
# default colours; a drag inside the picture shows the rectangle while dragging and leaves a black
# rectangle layer; Ctrl+Z takes it away. Shift+U steps to the ellipse, whose corners stay clear.
source "$(dirname "$0")/driver.sh"

start_on_picture_layer u d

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
