#!/usr/bin/env bash
# Invert over a gradient being placed: G and D, a drag across the picture, then Ctrl+I. The
# gradient is applied first and the invert follows: the start of the line turns from black to
# white and the picture's colour beyond its end to its opposite. One Ctrl+Z takes back the invert
# alone (the gradient shows again over the picture), a second one the gradient.
source "$(dirname "$0")/driver.sh"

start_on_picture_layer g d

moves=()
for step in 0 1 2 3 4 5 6 7 8; do
  moves+=("$(at $(( 20 + 60 * step / 8 )) 50)")
done
dark=("$(at 3 30)" "$(at 10 70)" "$(at 15 50)")
light=("$(at 85 30)" "$(at 97 70)")
opposite="#d78737"

drag "${moves[@]}"
move $(( win_x + win_width / 2 )) $(( win_y + win_height - 10 ))
wait_screen_pixels 5 "#000000" 12 "${dark[@]}" || fail "the preview left the start of the line unpainted: $near"

key ctrl+i
wait_screen_pixels 20 "#ffffff" 12 "${dark[@]}" || fail "after Ctrl+I the start of the gradient is not white: $near"
pixels_near "$opposite" 4 "${light[@]}" || fail "after Ctrl+I the picture beyond the gradient is not inverted: $near"
echo "Ctrl+I applied the gradient and inverted both"

key ctrl+z
wait_screen_pixels 10 "#000000" 12 "${dark[@]}" || fail "one Ctrl+Z did not bring back the gradient: $near"
pixels_near "$colour" 4 "${light[@]}" || fail "one Ctrl+Z left the picture inverted: $near"
echo "one Ctrl+Z took back the invert alone"

key ctrl+z
wait_screen_pixels 10 "$colour" 4 "${dark[@]}" || fail "a second Ctrl+Z left the gradient: $near"
echo "a second Ctrl+Z took back the gradient"
passed
