#!/usr/bin/env bash
# The command palette over a gradient being placed: "New Layer" and Return run nothing, since the
# best match, Layer ▸ New Blank Layer, is off while the gradient is placed (the status line says
# why) and no weaker match such as a New Adjustment Layer item runs in its place. Escape closes
# the palette with the preview still shown, and Return then applies the gradient.
source "$(dirname "$0")/driver.sh"

start_on_picture_layer g d
place_gradient
open_palette
type_text "New Layer"
sleep 0.3
key Return
logged "refused: A gradient is being placed" 10 || { cat "$log"; fail "Return on New Blank Layer said nothing"; }
sleep 0.5
if grep -q "palette runs" "$log"; then
  fail "the palette ran $(grep -o 'palette runs .*' "$log")"
fi
key Escape
sleep 0.5
shoot_screen
pixels_near "#000000" 12 "${gradient_dark[@]}" || fail "the gradient preview went: $near"
pixels_near "$colour" 4 "${gradient_light[@]}" || fail "the preview changed past the line's end: $near"
activate "$window"
key Return
sleep 1
wait_screen_pixels 5 "#000000" 12 "${gradient_dark[@]}" || fail "Return lost the gradient: $near"
key ctrl+z
wait_screen_pixels 5 "$colour" 4 "${gradient_dark[@]}" \
  || fail "Ctrl+Z did not take the gradient back (another step came after it?): $near"
grep -q "palette runs" "$log" && fail "the palette ran $(grep -o 'palette runs .*' "$log")"
echo "palette over a pending gradient: ok"
passed
