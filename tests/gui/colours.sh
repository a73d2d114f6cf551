#!/usr/bin/env bash
# Choosing a colour: a click on the foreground swatch of the tool rail opens the colour picker
# panel; a click in the top right corner of its saturation and brightness field picks red and
# Return applies it. The swatch then shows red and a brush stroke paints red.
source "$(dirname "$0")/driver.sh"

start_with_picture
activate "$window"
window_geometry "$window"
rail_end=$(( win_x + 56 ))
canvas_end=$(( win_x + win_width - panel_width ))
# The swatch pair is the only black in the rail: the foreground swatch (black by default) and the
# outline of the background swatch below it on the right. The window's own screenshot leaves out
# the black screen around it.
shoot_window "$window"
read -r count sw_left sw_top sw_right sw_bottom <<<"$(colour_area "#000000" 0 56)"
[ "$count" -ge 300 ] && [ $(( sw_right - sw_left )) -le 42 ] && [ $(( sw_bottom - sw_top )) -le 42 ] \
  || fail "the rail shows no black foreground swatch ($count black pixels in $sw_left,$sw_top to $sw_right,$sw_bottom)"
sw_x=$(( win_x + sw_left + 10 ))
sw_y=$(( win_y + sw_top + 10 ))
click "$sw_x" "$sw_y"
picker=$(find_active "Color Picker (Foreground Color)" 10) || fail "no colour picker panel opened"
window_geometry "$picker"
# The field sits 20 pixels inside the panel; its top right corner is full saturation and brightness.
click $(( win_x + 20 + 255 )) $(( win_y + 20 ))
# The new colour shows the pick before it is applied (the panel's own screenshot: a root one may
# show the tool window black).
shoot_window "$picker"
end=$(( SECONDS + 5 * time_factor ))
until pixels_near "#ff0000" 6 "$(( 20 + 256 + 14 + 34 + 14 + 32 )),$(( 20 + 32 ))"; do
  [ $SECONDS -lt $end ] || fail "the panel's new colour does not show red: $near"
  sleep 0.1
  shoot_window "$picker"
done
key Return
window_geometry "$window"
end=$(( SECONDS + 5 * time_factor ))
while xdotool search --onlyvisible --name "^Color Picker" >/dev/null 2>&1; do
  [ $SECONDS -lt $end ] || fail "Return left the colour picker panel open"
  sleep 0.1
done
wait_screen_pixels 5 "#ff0000" 4 "$sw_x,$sw_y" \
  || fail "the foreground swatch does not show red: $near"

read -r before left top right bottom <<<"$(colour_area "$colour" "$rail_end" "$canvas_end")"
[ "$before" -ge 120000 ] || fail "the screen shows $before pixels of the picture's colour on the canvas"
read -r thumb thumb_left thumb_top thumb_right thumb_bottom \
  <<<"$(colour_area "$colour" "$canvas_end" $(( win_x + win_width )))"
[ "$thumb" -gt 0 ] || fail "the layers panel shows no thumbnail of the picture"
click $(( (thumb_left + thumb_right) / 2 )) $(( (thumb_top + thumb_bottom) / 2 ))
key b
at() {
  echo "$(( left + (right - left) * $1 / 100 )),$(( top + (bottom - top) * $2 / 100 ))"
}
moves=()
for step in $(seq 20 4 80); do moves+=("$(at "$step" 50)"); done
drag "${moves[@]}"
move $(( win_x + win_width / 2 )) $(( win_y + win_height - 10 ))
wait_screen_pixels 5 "#ff0000" 6 "$(at 30 50)" "$(at 50 50)" "$(at 70 50)" \
  || fail "the stroke did not paint red: $near"
pixels_near "$colour" 4 "$(at 50 20)" "$(at 50 80)" || fail "the brush painted away from its path: $near"
echo "picked colour and painted with it: ok"
passed
