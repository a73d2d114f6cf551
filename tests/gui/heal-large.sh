#!/usr/bin/env bash
# A Spot Healing stroke across a large picture heals in the background: released, the stroke's
# trace stays on the canvas while the picture is busy, then the black line it crossed turns back
# into the picture's colour as one step that Ctrl+Z takes back.
source "$(dirname "$0")/driver.sh"

fixture_png photo.png 2400 1800 "$colour"
start_on photo.png
activate "$window"
window_geometry "$window"
canvas_end=$(( win_x + win_width - panel_width ))
shoot_screen
read -r before left top right bottom <<<"$(colour_area "$colour" "$win_x" "$canvas_end")"
[ "$before" -ge 120000 ] || fail "the screen shows $before pixels of the picture's colour on the canvas"

# A point of the picture as X,Y on the screen, $1 and $2 per thousand of its width and height.
at() {
  echo "$(( left + (right - left) * $1 / 1000 )),$(( top + (bottom - top) * $2 / 1000 ))"
}
# A diagonal drag from $1 to $2 per thousand, in small steps.
diagonal() {
  local points=() x
  for (( x = $1; x <= $2; x += 20 )); do points+=("$(at "$x" "$x")"); done
  drag "${points[@]}"
  move $(( win_x + win_width / 2 )) $(( win_y + win_height - 10 ))
}

key b d
diagonal 150 850
wait_screen_pixels 5 "#000000" 40 "$(at 300 300)" "$(at 500 500)" "$(at 700 700)" \
  || fail "the brush left no black line: $near"

# Spot Healing with a larger brush along the whole line: a working box of several megapixels.
key j bracketright bracketright bracketright bracketright
diagonal 120 880
wait_screen_pixels 60 "$colour" 16 "$(at 300 300)" "$(at 500 500)" "$(at 700 700)" \
  || fail "Spot Healing left the line: $near"
grep -q "spot heal.*failed" "$log" && fail "the background heal failed: $(grep 'spot heal' "$log")"

key ctrl+z
wait_screen_pixels 5 "#000000" 40 "$(at 300 300)" "$(at 500 500)" "$(at 700 700)" \
  || fail "Ctrl+Z after Spot Healing left the line changed: $near"
echo "background spot heal and undo: ok"
passed
