#!/usr/bin/env bash
# The gradient tool: with the picture's layer clicked, G picks the tool and D the default colours
# (black to transparent); a drag left to right across the picture previews the gradient, Return
# applies it (the left end black, the right end still the picture's colour) and Ctrl+Z takes it
# back. A second drag dropped with Escape leaves the picture as it was.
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
key g d
end=$(( SECONDS + 5 ))
until shoot_screen && ! pixels_near "#ffffff" 30 "$(( left - 1 )),$(( top - 1 ))"; do
  [ $SECONDS -lt $end ] || fail "the Move tool's frame stays with the gradient tool"
  sleep 0.1
done

# A point of the picture as X,Y on the screen, $1 and $2 percent of its width and height.
at() {
  echo "$(( left + (right - left) * $1 / 100 )),$(( top + (bottom - top) * $2 / 100 ))"
}
line() {
  local moves=()
  for step in 0 1 2 3 4 5 6 7 8; do
    moves+=("$(at $(( 20 + 60 * step / 8 )) 50)")
  done
  drag "${moves[@]}"
  move $(( win_x + win_width / 2 )) $(( win_y + win_height - 10 ))
}
dark=("$(at 3 30)" "$(at 10 70)" "$(at 15 50)")
light=("$(at 85 30)" "$(at 97 70)")

line
wait_screen_pixels 5 "#000000" 12 "${dark[@]}" || fail "the preview left the start of the line unpainted: $near"
pixels_near "$colour" 4 "${light[@]}" || fail "the preview painted past the end of the line: $near"
key Return
sleep 1
wait_screen_pixels 5 "#000000" 12 "${dark[@]}" || fail "Return lost the gradient: $near"
pixels_near "$colour" 4 "${light[@]}" || fail "the applied gradient reaches past its end: $near"

key ctrl+z
wait_screen_pixels 5 "$colour" 4 "${dark[@]}" || fail "Ctrl+Z left the gradient: $near"

line
wait_screen_pixels 5 "#000000" 12 "${dark[@]}" || fail "the second preview shows no gradient: $near"
key Escape
wait_screen_pixels 5 "$colour" 4 "${dark[@]}" || fail "Escape left the gradient: $near"
echo "gradient, apply, undo and cancel: ok"
passed
