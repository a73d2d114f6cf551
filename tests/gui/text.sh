#!/usr/bin/env bash
# A text layer: with the picture's layer clicked, D picks black on white and T the type tool; a
# click on the picture begins text there, the typed letters show in black right of the click while
# they are typed, Ctrl+Return commits them as a layer of their own, and Ctrl+Z takes the whole text
# away.
source "$(dirname "$0")/driver.sh"

start_on_picture_layer d t
shoot_screen
read -r before left top right bottom <<<"$(colour_area "$colour" "$win_x" "$canvas_end")"
read -r black_before _ <<<"$(colour_area "#000000" "$left" "$right")"

# Text begins a quarter into the picture, half way down.
click $(( left + (right - left) / 4 )) $(( top + (bottom - top) / 2 ))
sleep 0.3
type_text "HHHH"
end=$(( SECONDS + 5 * time_factor ))
while :; do
  shoot_screen
  read -r black _ <<<"$(colour_area "#000000" "$left" "$right")"
  [ "$black" -ge $(( black_before + 200 )) ] && break
  [ $SECONDS -lt $end ] || fail "typing showed $black black pixels on the picture, $black_before before"
  sleep 0.1
done
# The text lies to the right of the click: the picture left of it keeps its colour.
pixels_near "$colour" 4 "$(( left + (right - left) / 8 )),$(( top + (bottom - top) / 2 - 10 ))" \
  "$(( left + (right - left) / 2 )),$(( top + (bottom - top) * 7 / 8 ))" \
  || fail "the text covers the picture away from the click: $near"
key ctrl+Return
sleep 0.5
shoot_screen
read -r committed _ <<<"$(colour_area "#000000" "$left" "$right")"
[ "$committed" -ge $(( black_before + 200 )) ] || fail "after the commit $committed black pixels show, $black_before before"

key ctrl+z
end=$(( SECONDS + 5 * time_factor ))
while :; do
  shoot_screen
  read -r after _ <<<"$(colour_area "#000000" "$left" "$right")"
  [ "$after" -le $(( black_before + 20 )) ] && break
  [ $SECONDS -lt $end ] || fail "Ctrl+Z left $after black pixels on the picture, $black_before before"
  sleep 0.1
done
echo "text typed, committed and undone: ok"
passed
