#!/usr/bin/env bash
# The keyboard stays with the canvas after clicks elsewhere in the window: after a click on the
# tool rail, Space held over the picture pans it (the picture moves, nothing is painted) and B
# picks the brush; after the foreground swatch's colour picker is closed with Escape, V picks
# the Move tool; after the layers panel's add-mask button, B picks the brush. With the Clone
# Stamp, Alt pressed and let go over the picture without a click sets no clone source: a drag
# then copies nothing and the status bar tells how to set one.
source "$(dirname "$0")/driver.sh"

start_on_picture
canvas_start=$(( win_x + 58 ))
# The rail's buttons: Move (V) and Brush (B) are five apart. The keys go to the canvas once it has
# been clicked (outside the picture).
learn_rail
# shellcheck disable=SC2046
click_button() { click $(rail_button "$1"); }

# 1. Rail, then Space held: a drag pans. Brush from the rail, the pointer away from the rail.
click_button 1
expect_checked $(( move_top + pitch )) "a click on the rail's Marquee did not pick it"
click_button 5
expect_checked "$brush_top" "a click on the rail's Brush did not pick it"
expect_space_pans 120 "a click on the rail"
echo "rail click, then Space and a drag panned the view and painted nothing"

# 2. Rail, then a tool key: Marquee from the rail, B picks the brush.
click_button 1
expect_checked $(( move_top + pitch )) "a click on the rail's Marquee did not pick it"
key b
expect_checked "$brush_top" "B after a click on the rail's Marquee did not pick the brush"
echo "rail click, then B: the brush"

# 3. The foreground swatch: its picker opens, Escape closes it, V picks the Move tool and Space
# does not open the picker again.
shoot_window "$window"
read -r black sw_left sw_top sw_right sw_bottom <<<"$(colour_area "#000000" 0 56)"
[ "$black" -ge 300 ] || fail "the rail shows no black foreground swatch ($black black pixels)"
click $(( win_x + sw_left + 10 )) $(( win_y + sw_top + 10 ))
picker=$(find_active "Color Picker (Foreground Color)" 10) || fail "a click on the foreground swatch opened no colour picker"
key Escape
wait_closed "^Color Picker" 5 "Escape"
key v
expect_checked "$move_top" "V after the colour picker closed with Escape did not pick the Move tool"
key space
sleep 0.5
xdotool search --onlyvisible --name "^Color Picker" >/dev/null 2>&1 && fail "Space after the picker closed opened it again"
echo "swatch, Escape, then V: the Move tool; Space opened nothing"

# 4. The layers panel's add-mask button, then B.
shoot_screen
read -r thumb thumb_left thumb_top thumb_right thumb_bottom \
  <<<"$(colour_area "$colour" "$canvas_end" $(( win_x + win_width )))"
[ "$thumb" -gt 0 ] || fail "the layers panel shows no thumbnail of the picture"
click $(( (thumb_left + thumb_right) / 2 )) $(( (thumb_top + thumb_bottom) / 2 ))
click "$canvas_start" "$cy"
key v
expect_checked "$move_top" "V on the canvas did not pick the Move tool"
# The footer's third button: 8 pixels in, 32 wide; the footer (40 high, 4 below) sits on the
# status bar (30) and its separators.
click $(( canvas_end + 8 + 32 * 2 + 16 + 8 )) $(( win_y + win_height - 32 - 4 - 20 ))
end=$(( SECONDS + 10 * time_factor ))
until shoot_screen && [ "$(colour_area "#ffffff" "$canvas_end" $(( win_x + win_width )) | cut -d' ' -f1)" -ge 100 ]; do
  [ $SECONDS -lt $end ] || fail "the add-mask button added no white mask thumbnail"
  sleep 0.2
done
key b
expect_checked "$brush_top" "B after the add-mask button did not pick the brush"
key ctrl+z
echo "add-mask button, then B: the brush"

# 5. The Clone Stamp and a lone Alt tap: a black line first, the pointer over it, Alt pressed and
# let go; a drag below then copies nothing.
picture_box
line() {
  local points=() x
  for (( x = $2; x <= $3; x += 5 )); do points+=("$(at "$x" "$1")"); done
  drag "${points[@]}"
  move $(( win_x + win_width / 2 )) $(( win_y + win_height - 10 ))
}
key b bracketright bracketright bracketright
line 40 20 80
wait_screen_pixels 5 "#000000" 40 "$(at 40 40)" "$(at 50 40)" "$(at 60 40)" || fail "the brush left no black line: $near"
key s
IFS=, read -r sx sy <<<"$(at 50 40)"
xdotool mousemove "$sx" "$sy"
sleep 0.3
for _ in 1 2; do
  xdotool keydown Alt_L
  sleep 0.2
  xdotool keyup Alt_L
  sleep 0.3
done
# The Alt tap leaves the menu bar waiting for a key; a click on the canvas ends that.
line 75 30 70
sleep 1
shoot_screen
pixels_near "$colour" 4 "$(at 40 75)" "$(at 50 75)" "$(at 60 75)" \
  || fail "a drag with the Clone Stamp after a lone Alt tap copied pixels: $near"
grep -q "clone source set" "$log" && fail "a lone Alt tap set the clone source"
echo "Clone Stamp: a lone Alt tap set no source; the drag copied nothing"
passed
