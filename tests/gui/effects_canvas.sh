#!/usr/bin/env bash
# Layer effects on the canvas: an inner glow added from the layers panel's "Layer effects" menu
# lightens the picture along its edges on screen while its middle keeps its colour; a stroke
# erased across the picture gets the glow along its own edges while the button is still held,
# and keeps it once released.
source "$(dirname "$0")/driver.sh"

start_on_picture

# The "Layer effects" button in the layers panel's footer opens the list of effects; the sixth
# is the inner glow (white, 10 pixels, 75 %).
click $(( win_x + win_width - 133 )) $(( win_y + win_height - 57 ))
sleep 0.5
key Down Down Down Down Down Down Return
# Its settings sheet opens; Return keeps the defaults.
sheet=$(find_active "Inner Glow" 10) || fail "no Inner Glow sheet opened"
activate "$sheet"
key Return
sleep 0.5

# Lighter than the picture's colour: the glow's white over it.
sum() { echo $(( 16#${1:1:2} + 16#${1:3:2} + 16#${1:5:2} )); }
lighter() { [ "$(sum "$1")" -ge $(( $(sum "$colour") + 30 )) ]; }
middle_x=$(( (left + right) / 2 ))
middle_y=$(( (top + bottom) / 2 ))
end=$(( SECONDS + 5 * time_factor ))
until shoot_screen && lighter "$(pixel $(( left + 2 )) "$middle_y")"; do
  [ $SECONDS -lt $end ] || fail "the canvas shows no glow inside the left edge: $(pixel $(( left + 2 )) "$middle_y")"
  sleep 0.2
done
lighter "$(pixel $(( middle_x + 40 )) $(( top + 3 )))" || fail "no glow inside the top edge: $(pixel $(( middle_x + 40 )) $(( top + 3 )))"
pixels_near "$colour" 4 "$middle_x,$middle_y" || fail "the glow reaches the middle of the picture: $near"
echo "inner glow along the picture's edges: ok"

# The layers panel shows the picture as a thumbnail: a click on it makes the list take the keys;
# E picks the eraser, and a drag across the middle erases a band out of the picture.
read -r thumb thumb_left thumb_top thumb_right thumb_bottom \
  <<<"$(colour_area "$colour" "$canvas_end" $(( win_x + win_width )))"
[ "$thumb" -gt 0 ] || fail "the layers panel shows no thumbnail of the picture"
click $(( (thumb_left + thumb_right) / 2 )) $(( (thumb_top + thumb_bottom) / 2 ))
key e
sleep 0.5
# The drag stops well right of the middle column and holds the button there.
read -r x y <<<"$(( left + (right - left) * 20 / 100 )) $middle_y"
xdotool mousemove "$x" "$y" mousedown 1
for step in 1 2 3 4 5 6 7 8 9 10 11 12; do
  xdotool mousemove $(( left + (right - left) * (20 + step * 5) / 100 )) "$middle_y"
  sleep 0.02
done

# Going up from the erased band, the first pixels of the picture are lit by the glow; 40 pixels
# above the band the picture keeps its colour.
glow_above_band() {
  local found="" end=$(( SECONDS + 5 * time_factor )) column edge i
  while [ -z "$found" ]; do
    shoot_screen
    column=($(column_colours "$middle_x" $(( middle_y - 60 )) "$middle_y"))
    edge=""
    for (( i = ${#column[@]} - 1; i >= 0; i-- )); do
      if colours_near "${column[$i]}" "$colour" 60 || lighter "${column[$i]}"; then
        edge=$i
        break
      fi
    done
    if [ -n "$edge" ] && [ "$edge" -ge 20 ] && lighter "${column[$edge]}" \
       && colours_near "${column[0]}" "$colour" 4; then
      found=1
    fi
    [ -n "$found" ] || [ $SECONDS -lt $end ] || fail "no glow along the erased band $1: ${column[*]}"
    sleep 0.2
  done
}
# While the button is still held, the glow already follows the stroke.
glow_above_band "before the release"
echo "the glow follows the stroke while it is painted: ok"
xdotool mouseup 1
move $(( win_x + win_width / 2 )) $(( win_y + win_height - 10 ))
glow_above_band "after the release"
echo "the glow follows the erased stroke: ok"

passed
