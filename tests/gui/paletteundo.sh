#!/usr/bin/env bash
# Undo right after a command run from the command palette, in a document of five layers (the
# picture and four copies, Ctrl+J), with the Marquee tool: twenty times over, a Feather amount is
# typed into the selection bar, then Ctrl+F, "invert" and Return invert the top layer, and Ctrl+Z
# pressed at once brings the picture's colour back. Neither the field that held the keyboard
# before the palette nor the palette's closed search line takes the Undo.
source "$(dirname "$0")/driver.sh"

start_on_picture_layer h
# Four copies of the picture's layer make five layers; the top one is active.
for copy in 1 2 3 4; do
  key ctrl+j
  sleep 0.3
done
end=$(( SECONDS + 10 * time_factor ))
# Five rows of the layers panel, each with a thumbnail of the picture.
until shoot_screen && [ "$(colour_area "$colour" "$canvas_end" $(( win_x + win_width )) | cut -d' ' -f1)" -gt 4000 ]; do
  [ $SECONDS -lt $end ] || fail "the layers panel does not list five layers"
  sleep 0.2
done
square=$(at 50 50)
key m
sleep 0.3
window_geometry "$window"
# The Feather amount: the last field of the Marquee's bar.
feather="$(( win_x + 906 )) $(( win_y + 81 ))"
# The inverse of the picture's colour.
inverted="#d78737"

for round in $(seq 1 20); do
  click $feather
  key ctrl+a
  type_text $(( round % 5 + 1 ))
  open_palette
  type_text invert
  key Return
  wait_screen_pixels 10 "$inverted" 2 "$square" || fail "round $round: the palette's Invert left $near"
  key ctrl+z
  wait_screen_pixels 10 "$colour" 2 "$square" \
    || fail "round $round: Ctrl+Z after the palette's Invert left $near ($(grep -c 'palette runs' "$log") runs)"
done
echo "twenty palette commands, each undone by Ctrl+Z"
passed
