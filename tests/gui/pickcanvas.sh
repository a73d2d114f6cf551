#!/usr/bin/env bash
# Sampling into the colour picker: with the brush tool and the foreground colour picker open
# (black), a click on the picture takes the picture's colour into the picker's new colour instead
# of painting; the picker panel has the keyboard again afterwards, so Return applies the sample,
# the foreground swatch shows it, and an exported PNG still has the picture's colour where the
# click was.
source "$(dirname "$0")/driver.sh"

start_on_picture_layer b

shoot_window "$window"
read -r count sw_left sw_top sw_right sw_bottom <<<"$(colour_area "#000000" 0 56)"
[ "$count" -ge 300 ] || fail "the rail shows no black foreground swatch ($count black pixels)"
sw_x=$(( win_x + sw_left + 10 ))
sw_y=$(( win_y + sw_top + 10 ))
click "$sw_x" "$sw_y"
picker=$(find_active "Color Picker (Foreground Color)" 10) || fail "no colour picker panel opened"
# Where the panel shows the new colour (the panel's own screenshot: a root one may show the tool
# window black).
new_colour="$(( 20 + 256 + 14 + 34 + 14 + 32 )),$(( 20 + 32 ))"
shoot_window "$picker"
pixels_near "#000000" 6 "$new_colour" || fail "the picker does not start on black: $near"

# A click on the picture, away from the panel.
window_geometry "$picker"
panel_left=$win_x panel_right=$(( win_x + win_width ))
px=$(( left + 40 )) py=$(( top + 40 ))
[ $px -lt $panel_left ] || [ $px -gt $panel_right ] || px=$(( right - 40 ))
click "$px" "$py"
end=$(( SECONDS + 5 * time_factor ))
shoot_window "$picker"
until pixels_near "$colour" 4 "$new_colour"; do
  [ $SECONDS -lt $end ] || fail "the picker's new colour does not take the picture's colour: $near"
  sleep 0.1
  shoot_window "$picker"
done
find_active "Color Picker (Foreground Color)" 5 >/dev/null || fail "the keyboard did not go back to the picker panel"
echo "the click sampled into the picker: ok"

key Return
wait_closed "^Color Picker" 5 Return
wait_screen_pixels 5 "$colour" 4 "$sw_x,$sw_y" || fail "the foreground swatch does not show the sample: $near"

# The layer is as it was where the click landed.
export_png "$root/clicked.png"
ix=$(( (px - left) * 400 / (right - left + 1) ))
iy=$(( (py - top) * 300 / (bottom - top + 1) ))
read -r size clicked <<<"$("$python" -S "$gui_dir/pngfile.py" "$root/clicked.png" "$ix" "$iy")" \
  || fail "the written file is no readable PNG"
[ "$clicked" = "${colour}ff" ] || fail "the exported layer is $clicked at $ix,$iy where the click was"
echo "the layer is unchanged: ok"
passed
