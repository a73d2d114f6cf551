#!/usr/bin/env bash
# The gradient tool: with the picture's layer clicked, G picks the tool and D the default colours
# (black to transparent); a drag left to right across the picture previews the gradient, Return
# applies it (the left end black, the right end still the picture's colour) and Ctrl+Z takes it
# back. A second drag dropped with Escape leaves the picture as it was.
source "$(dirname "$0")/driver.sh"

start_on_picture_layer g d

place_gradient
dark=("${gradient_dark[@]}")
light=("${gradient_light[@]}")
pixels_near "$colour" 4 "${light[@]}" || fail "the preview painted past the end of the line: $near"
key Return
sleep 1
wait_screen_pixels 5 "#000000" 12 "${dark[@]}" || fail "Return lost the gradient: $near"
pixels_near "$colour" 4 "${light[@]}" || fail "the applied gradient reaches past its end: $near"

key ctrl+z
wait_screen_pixels 5 "$colour" 4 "${dark[@]}" || fail "Ctrl+Z left the gradient: $near"

place_gradient
key Escape
wait_screen_pixels 5 "$colour" 4 "${dark[@]}" || fail "Escape left the gradient: $near"
echo "gradient, apply, undo and cancel: ok"
passed
