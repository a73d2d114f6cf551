#!/usr/bin/env bash
# Selecting with the marquee: clicking the picture's layer and pressing M picks the marquee; a
# drag across the picture shows marching ants (dark and light dashes) along the dragged
# rectangle; Ctrl+D removes them; W and a click on the one-coloured picture (the magic wand)
# put them on the picture's border; after Ctrl+D, Ctrl+A puts them there again.
source "$(dirname "$0")/driver.sh"

start_on_picture
read -r thumb thumb_left thumb_top thumb_right thumb_bottom \
  <<<"$(colour_area "$colour" "$canvas_end" $(( win_x + win_width )))"
[ "$thumb" -gt 0 ] || fail "the layers panel shows no thumbnail of the picture"
click $(( (thumb_left + thumb_right) / 2 )) $(( (thumb_top + thumb_bottom) / 2 ))
key m

at() {
  echo "$(( left + (right - left) * $1 / 100 )),$(( top + (bottom - top) * $2 / 100 ))"
}
x0=$(( left + (right - left) / 4 )) y0=$(( top + (bottom - top) / 4 ))
x1=$(( left + (right - left) * 3 / 4 )) y1=$(( top + (bottom - top) * 3 / 4 ))
drag "$x0,$y0" "$(at 35 35)" "$(at 50 50)" "$(at 65 65)" "$x1,$y1"
move $(( win_x + win_width / 2 )) $(( win_y + win_height - 10 ))
wait_ants 5 "$x0" "$y0" "$x1" "$y1" || fail "no marching ants along the dragged rectangle: $near"
# Inside and outside the rectangle the picture shows as it was.
pixels_near "$colour" 4 "$(at 50 50)" "$(at 10 10)" "$(at 90 90)" || fail "the marquee changed the picture: $near"

key ctrl+d
wait_screen_pixels 5 "$colour" 4 "$x0,$(( (y0 + y1) / 2 ))" "$x1,$(( (y0 + y1) / 2 ))" \
  "$(( (x0 + x1) / 2 )),$y0" "$(( (x0 + x1) / 2 )),$y1" || fail "Ctrl+D left the ants: $near"

key w
IFS=, read -r cx cy <<<"$(at 50 50)"
click "$cx" "$cy"
move $(( win_x + win_width / 2 )) $(( win_y + win_height - 10 ))
wait_ants 10 "$left" "$top" "$right" "$bottom" || fail "the magic wand shows no ants on the picture's border: $near"

key ctrl+d
wait_screen_pixels 5 "$colour" 4 "$(( (left + right) / 2 )),$top" "$left,$(( (top + bottom) / 2 ))" || fail "Ctrl+D left the ants on the border: $near"
key ctrl+a
wait_ants 5 "$left" "$top" "$right" "$bottom" || fail "Ctrl+A shows no ants on the picture's border: $near"
echo "marquee, magic wand, deselect and select all: ok"
passed
