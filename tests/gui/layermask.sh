#!/usr/bin/env bash
# The layer row's context menu and the footer's "Add layer mask": a right-click on the picture's
# row opens the layer menu, whose last entry ("Hide Layer") hides the picture; after Ctrl+Z a
# click on "addLayerMask" gives the layer a white mask, shown as a white thumbnail in its row.
source "$(dirname "$0")/driver.sh"

start_with_picture
activate "$window"
window_geometry "$window"
panel_left=$(( win_x + win_width - panel_width ))
panel_right=$(( win_x + win_width ))
shoot_screen
read -r before left top right bottom <<<"$(colour_area "$colour" "$win_x" "$panel_left")"
[ "$before" -ge 120000 ] || fail "the screen shows $before pixels of the picture's colour on the canvas"
inside=("$(( (left + right) / 2 )),$(( (top + bottom) / 2 ))" "$(( left + 20 )),$(( top + 20 ))")
# The picture's row: its thumbnail is the one area of the picture's colour in the panel.
read -r thumb thumb_left thumb_top thumb_right thumb_bottom <<<"$(colour_area "$colour" "$panel_left" "$panel_right")"
[ "$thumb" -gt 0 ] || fail "the layers panel shows no thumbnail of the picture"
row_y=$(( (thumb_top + thumb_bottom) / 2 ))
read -r white_before _ <<<"$(colour_area "#ffffff" "$panel_left" "$panel_right")"

# The menu opens at the pointer; Up (wrapping round) and Return run its last entry.
click $(( thumb_right + 80 )) "$row_y" 3
sleep 0.5
key Up
sleep 0.2
key Return
end=$(( SECONDS + 5 * time_factor ))
while shoot_screen; pixels_near "$colour" 40 "${inside[@]}"; do
  [ $SECONDS -lt $end ] || fail "\"Hide Layer\" from the row's menu left the picture on the canvas"
  sleep 0.1
done
echo "layer menu: Hide Layer hid the picture"
key ctrl+z
wait_screen_pixels 5 "$colour" 4 "${inside[@]}" || fail "Ctrl+Z did not show the picture again: $near"

# "Add layer mask" is the third footer button (32 pixels each, from 8 pixels into the panel), in
# the footer row just above the status bar. A click on the thumbnail makes the layer active.
click $(( (thumb_left + thumb_right) / 2 )) "$row_y"
click $(( panel_left + 8 + 32 * 2 + 20 )) $(( win_y + win_height - 57 ))
move $(( win_x + win_width / 2 )) $(( win_y + win_height - 10 ))
end=$(( SECONDS + 5 * time_factor ))
while :; do
  shoot_screen
  read -r white _ <<<"$(colour_area "#ffffff" "$panel_left" "$panel_right")"
  [ "$white" -ge $(( white_before + 300 )) ] && break
  [ $SECONDS -lt $end ] || fail "no white mask thumbnail appeared in the panel ($white white pixels, $white_before before)"
  sleep 0.1
done
# The mask thumbnail sits just right of the image thumbnail, past the link mark.
pixels_near "#ffffff" 8 "$(( thumb_right + 29 )),$row_y" "$(( thumb_right + 24 )),$(( row_y + 4 ))" \
  || fail "no white mask thumbnail beside the picture's thumbnail: $near"
pixels_near "$colour" 4 "${inside[@]}" || fail "a white mask changed the picture: $near"
echo "add layer mask: a white mask thumbnail in the row"
passed
