#!/usr/bin/env bash
# Invert over a gradient being placed: G and D, a drag across the picture, then Ctrl+I. The
# gradient is applied first and the invert follows: the start of the line turns from black to
# white and the picture's colour beyond its end to its opposite. One Ctrl+Z takes back the invert
# alone (the gradient shows again over the picture), a second one the gradient.
source "$(dirname "$0")/driver.sh"

start_on_picture_layer g d

place_gradient
dark=("${gradient_dark[@]}")
light=("${gradient_light[@]}")
opposite="#d78737"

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
