#!/usr/bin/env bash
# The layers panel's controls give the keyboard back to the canvas once used: after "Screen" is
# chosen in the Blend drop-down, M over the picture picks the Marquee tool and the layer stays in
# Screen (the picture keeps the colours Screen gave it; M in the drop-down would have chosen
# Multiply); after a drag of the Opacity slider, B picks the brush.
source "$(dirname "$0")/driver.sh"

start_on_picture
learn_rail
key v
expect_checked "$move_top" "V on the canvas did not pick the Move tool"

find_opacity_slider
# Points well inside the picture on the canvas, and their colours in the last screenshot.
inside=("$(at 50 50)" "$(at 20 20)" "$(at 80 80)")
inside_colours() {
  local point
  for point in "${inside[@]}"; do pixel "${point%,*}" "${point#*,}"; done
}
# Whether the inside points show the colours of the array named $1 within $2 levels; else $near
# names the first that does not.
inside_as() {
  local -n was=$1
  local i
  for i in "${!inside[@]}"; do
    pixels_near "${was[$i]}" "$2" "${inside[$i]}" || return 1
  done
}

# 1. "Screen" from the Blend drop-down, typed into its open list; then M over the picture.
click $(( (groove_left + groove_right) / 2 + 20 )) $(( handle_y - 26 ))
sleep 0.5
type_text "Sc"
key Return
move "${inside[0]%,*}" "${inside[0]#*,}"
sleep 1
shoot_screen
mapfile -t screen < <(inside_colours)
shoot_screen
inside_as screen 2 || fail "the picture keeps changing after Screen was chosen: $near"
pixels_near "$colour" 12 "${inside[0]}" && fail "Screen from the Blend drop-down left the picture as it was"
key m
expect_checked $(( move_top + pitch )) "M over the picture after the Blend drop-down did not pick the Marquee tool"
sleep 0.5
shoot_screen
inside_as screen 4 || fail "M over the picture after the Blend drop-down changed the picture ($near, was ${screen[*]})"
echo "Blend drop-down: Screen shows ${screen[*]}; M then picked the Marquee tool and kept Screen"

# 2. A drag of the Opacity slider to about half, then B over the picture.
target_x=$(( groove_left + (groove_right + 12 - groove_left) * 50 / 100 ))
drag "$handle_x,$handle_y" "$(( handle_x - 10 )),$handle_y" "$(( (handle_x + target_x) / 2 )),$handle_y" \
  "$target_x,$handle_y"
move "${inside[0]%,*}" "${inside[0]#*,}"
end=$(( SECONDS + 5 * time_factor ))
until shoot_screen; ! inside_as screen 20; do
  [ $SECONDS -lt $end ] || fail "the picture keeps its colours after the opacity drag"
  sleep 0.1
done
key b
expect_checked "$brush_top" "B over the picture after the Opacity slider did not pick the brush"
echo "Opacity slider: B then picked the brush"
passed
