#!/usr/bin/env bash
# The gradient tool: with the picture's layer clicked, G picks the tool and D the default colours
# (black to transparent); a drag left to right across the picture previews the gradient, Return
# applies it (the left end black, the right end still the picture's colour) and Ctrl+Z takes it
# back. A second drag dropped with Escape leaves the picture as it was.
source "$(dirname "$0")/driver.sh"

start_on_picture_layer g d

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
