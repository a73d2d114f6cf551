#!/usr/bin/env bash
# Layer appearance from the layers panel: dragging the "opacitySlider" handle to about 30 % lets
# the canvas background through the picture, choosing "Difference" in the "Blend" picker changes
# its pixels, and Ctrl+Z twice brings the picture's colour back.
source "$(dirname "$0")/driver.sh"

start_with_picture
activate "$window"
window_geometry "$window"
panel_left=$(( win_x + win_width - panel_width ))
shoot_screen
read -r before left top right bottom <<<"$(colour_area "$colour" "$win_x" "$panel_left")"
[ "$before" -ge 120000 ] || fail "the screen shows $before pixels of the picture's colour on the canvas"
# Points well inside the picture on the canvas.
inside=("$(( (left + right) / 2 )),$(( (top + bottom) / 2 ))" "$(( left + 20 )),$(( top + 20 ))" \
        "$(( right - 20 )),$(( bottom - 20 ))")

find_opacity_slider
target_x=$(( groove_left + (groove_right + 12 - groove_left) * 30 / 100 ))
drag "$handle_x,$handle_y" "$(( handle_x - 10 )),$handle_y" "$(( (handle_x + target_x) / 2 )),$handle_y" \
  "$target_x,$handle_y"
move $(( win_x + win_width / 2 )) $(( win_y + win_height - 10 ))

# Whether every inside point is off by more than $1 levels in some channel from the colour it had
# (its entry in the array named $2); else $near names the first that is not.
far_off() {
  local -n was=$2
  local i x y seen
  for i in "${!inside[@]}"; do
    IFS=, read -r x y <<<"${inside[$i]}"
    seen=$(pixel "$x" "$y")
    colours_near "$seen" "${was[$i]}" "$1" && { near="${inside[$i]} $seen"; return 1; }
  done
  return 0
}
# The colours of the inside points in the last screenshot.
inside_colours() {
  local point
  for point in "${inside[@]}"; do pixel "${point%,*}" "${point#*,}"; done
}
blue=("$colour" "$colour" "$colour")
end=$(( SECONDS + 5 * time_factor ))
until shoot_screen; far_off 40 blue; do
  [ $SECONDS -lt $end ] || fail "the picture keeps its colour after the opacity drag: $near"
  sleep 0.1
done
mapfile -t faded < <(inside_colours)
echo "opacity drag: the picture shows ${faded[*]}"

# "Difference" from the Blend picker: the picker sits above the slider, at the panel's middle.
click $(( (groove_left + groove_right) / 2 + 20 )) $(( handle_y - 26 ))
sleep 0.5
type_text "Di"
key Return
move $(( win_x + win_width / 2 )) $(( win_y + win_height - 10 ))
end=$(( SECONDS + 5 * time_factor ))
until shoot_screen; far_off 12 faded; do
  [ $SECONDS -lt $end ] || fail "Difference left the picture's pixels as they were: $near"
  sleep 0.1
done
echo "blend mode: the picture shows $(inside_colours | tr '\n' ' ')"

key ctrl+z ctrl+z
wait_screen_pixels 5 "$colour" 4 "${inside[@]}" || fail "Ctrl+Z twice left the picture changed: $near"
echo "opacity and blend mode, and undo: ok"
passed
