#!/usr/bin/env bash
# The navigator: View ▸ "Navigator (300% and above)" (from the keyboard: Alt+V, then down to the
# item) switches it on; zoomed to 300 % (Ctrl+1, then Ctrl+= four times: 125, 150, 200, 300 %) a
# thumbnail of the 400 x 300 picture, 120 x 90, shows in the canvas's top right corner, 12 pixels
# in from its edges; back at 100 % it hides.
source "$(dirname "$0")/driver.sh"

start_with_picture
activate "$window"
window_geometry "$window"
canvas_end=$(( win_x + win_width - panel_width ))

# The first thing in the top right corner of the canvas that is not the picture, along a row or
# column of colours given after the picture's colour: prints the first and last such index.
not_picture() {
  local first=-1 last=-1 i=0 c
  for c in "${@}"; do
    if [ "$c" != "$colour" ]; then
      [ "$first" -lt 0 ] && first=$i
      last=$i
    fi
    i=$(( i + 1 ))
  done
  echo "$first $last"
}

key alt+v
sleep 0.5
key Down Down Down Down Down Down Return
sleep 0.3
grep -q "navigator.visible=true" "$root/config/Unknown Organization/Vellanor.conf" 2>/dev/null \
  || fail "the menu item did not switch the navigator on"

key ctrl+1
for step in 1 2 3 4; do key ctrl+equal; done
# The picture now fills the canvas: its colour's bounding box is the canvas.
sleep 0.5
shoot_screen
read -r count left top right bottom <<<"$(colour_area "$colour" "$win_x" "$canvas_end")"
[ "$count" -ge 200000 ] || fail "at 300 % the canvas shows $count pixels of the picture"
wait_for_thumbnail() {
  local end=$(( SECONDS + 5 * time_factor ))
  while :; do
    shoot_screen
    read -r x0 x1 <<<"$(not_picture $(row_colours $(( top + 12 + 45 )) $(( right - 199 )) $(( right + 1 ))))"
    read -r y0 y1 <<<"$(not_picture $(column_colours $(( right - 12 - 60 )) "$top" $(( top + 150 ))))"
    [ "$x0" -ge 0 ] && [ "$y0" -ge 0 ] && return 0
    [ $SECONDS -lt $end ] || return 1
    sleep 0.1
  done
}
wait_for_thumbnail || fail "no navigator in the canvas's top right corner at 300 %"
# Row: the columns right - 199 to right; column: the rows top to top + 149.
thumb_left=$(( right - 199 + x0 )) thumb_right=$(( right - 199 + x1 ))
thumb_top=$(( top + y0 )) thumb_bottom=$(( top + y1 ))
width=$(( thumb_right - thumb_left + 1 )) height=$(( thumb_bottom - thumb_top + 1 ))
[ "$width" -eq 120 ] && [ "$height" -eq 90 ] \
  || fail "the navigator is $width x $height at $thumb_left,$thumb_top, not 120 x 90"
[ $(( right - thumb_right )) -eq 12 ] && [ $(( thumb_top - top )) -eq 12 ] \
  || fail "the navigator is at $thumb_left,$thumb_top to $thumb_right,$thumb_bottom in a canvas to $right,$top"
# Inside, the picture's thumbnail: its colour in the middle.
pixels_near "$colour" 6 "$(( thumb_left + 10 )),$(( thumb_top + 80 ))" \
  || fail "the navigator does not show the picture: $near"
echo "navigator: 120 x 90 at the top right at 300 %"

key ctrl+1
sleep 0.5
shoot_screen
read -r count left top right bottom <<<"$(colour_area "$colour" "$win_x" "$canvas_end")"
row=($(row_colours $(( top + 12 + 45 )) $(( right - 140 )) $(( right - 11 ))))
read -r x0 x1 <<<"$(not_picture "${row[@]}")"
[ "$x0" -lt 0 ] || fail "the navigator still shows at 100 %"
passed
