#!/usr/bin/env bash
# Working on the picture while the Camera Raw Filter is open. The pointer over the picture fills
# the panel's readout with the picture's red, green and blue (followed through the program's
# readout log line, which the panel's readout line shows). With the Curve section's Targeted
# Adjustment armed, a drag up on the picture changes its colour; Return applies it and Ctrl+Z
# brings the picture back. In a second panel, Geometry's Guided upright with Draw Guides armed
# takes two slanted lines drawn on the picture, and the picture turns (its colour gives way to
# the transparent corners). Escape then leaves the picture as it was.
source "$(dirname "$0")/driver.sh"

export QT_LOGGING_RULES="vellanor.camera-raw.readout.debug=true"
start_with_picture
activate "$window"
window_geometry "$window"
header_x=$(( win_x + win_width - 380 ))
canvas_end=$(( win_x + win_width - panel_width - dock )) # while the panel is docked
# The count and box (left, top, right, bottom) on the canvas of the colour $1, from a new
# screenshot of the screen.
count_now() {
  shoot_screen
  read -r count left top right bottom <<<"$(colour_area "${1:-$colour}" "$win_x" "$canvas_end")"
}
count_now
before=$count
[ "$before" -ge 60000 ] || fail "the canvas shows $before pixels of the picture's colour"

# Opens the panel and waits for it to dock and the picture to settle; sets $shown (the picture's
# colour on the canvas now: a new panel starts from the last applied develop), $docked (its count)
# and the picture's box (left, top, right, bottom) and centre (cx, cy) on the screen.
open_panel() {
  activate "$window"
  open_camera_raw_settled
  count_now "$shown"
  docked=$count
  cx=$(( (left + right) / 2 ))
  cy=$(( (top + bottom) / 2 ))
}
# Folds Light, Color and Color Grading (headers 35 pixels apart once closed) and opens the section
# whose header then sits at window y $1.
open_section() {
  for y in 314 349 384 "$1"; do
    click "$header_x" $(( win_y + y ))
    sleep 0.4
  done
}
# Waits up to 20 s for the count of the colour $shown to drop below $1 percent of $docked.
wait_changed() {
  local end=$(( SECONDS + 20 * time_factor ))
  while :; do
    count_now "$shown"
    [ "$count" -lt $(( docked * $1 / 100 )) ] && return 0
    [ $SECONDS -lt $end ] || fail "$2 left $count of $docked pixels of the picture's colour on the canvas"
    sleep 0.2
  done
}

open_panel
# The readout follows the pointer over the picture.
readouts=$(grep -c "readout R 40   G 120   B 200" "$log")
move "$cx" "$cy"
sleep 0.2
move $(( cx + 5 )) $(( cy + 3 ))
end=$(( SECONDS + 10 * time_factor ))
until [ "$(grep -c "readout R 40   G 120   B 200" "$log")" -gt "$readouts" ]; do
  [ $SECONDS -lt $end ] || { grep readout "$log" | tail -3; fail "the readout did not show R 40 G 120 B 200 over the picture"; }
  sleep 0.1
done
shoot_window "$window"
[ -n "${VELLANOR_GUI_KEEP:-}" ] && screenshot "$shot" png "$VELLANOR_GUI_KEEP/camera_raw_canvas_readout.png"
echo "the readout shows R 40 G 120 B 200 over the picture"

# Curve (header at 454 once the three above are folded), scrolled to its end: Targeted Adjustment.
open_section 454
move "$header_x" $(( win_y + 450 ))
for _ in $(seq 20); do xdotool click 5; done
sleep 0.5
click $(( win_x + win_width - 322 )) $(( win_y + 442 ))
sleep 0.4
shoot_window "$window"
[ -n "${VELLANOR_GUI_KEEP:-}" ] && screenshot "$shot" png "$VELLANOR_GUI_KEEP/camera_raw_canvas_targeted.png"
drag "$cx,$cy" "$cx,$(( cy - 30 ))" "$cx,$(( cy - 60 ))" "$cx,$(( cy - 90 ))"
wait_changed 10 "a targeted drag up on the picture"
echo "a targeted drag up changed the picture: $docked pixels of its colour became $count"
key Return
# Applied, the dock goes: the canvas's background reaches into where the dock was.
wait_dock no "the panel stayed open after Return"
count_now
[ "$count" -lt $(( before / 10 )) ] || fail "after Return the canvas shows $count of $before pixels of the picture's colour"
activate "$window"
key ctrl+z
wait_count_back Ctrl+Z
echo "Return applied the drag and Ctrl+Z restored the picture"

# Geometry (header at 594): Guided, then Draw Guides beneath it, then two slanted lines.
open_panel
open_section 594
move "$header_x" $(( win_y + 450 ))
for _ in $(seq 20); do xdotool click 5; done
xdotool click 4 click 4
sleep 0.5
click $(( win_x + win_width - 129 )) $(( win_y + 436 ))
sleep 0.5
click $(( win_x + win_width - 350 )) $(( win_y + 466 ))
sleep 0.4
shoot_window "$window"
[ -n "${VELLANOR_GUI_KEEP:-}" ] && screenshot "$shot" png "$VELLANOR_GUI_KEEP/camera_raw_canvas_guides_armed.png"
quarter=$(( (right - left) / 4 ))
drag "$(( left + quarter )),$(( top + 10 ))" "$(( left + quarter + 20 )),$cy" "$(( left + quarter + 40 )),$(( bottom - 10 ))"
sleep 0.3
drag "$(( right - quarter )),$(( top + 10 ))" "$(( right - quarter + 20 )),$cy" "$(( right - quarter + 40 )),$(( bottom - 10 ))"
wait_changed 97 "two guides"
shoot_window "$window"
[ -n "${VELLANOR_GUI_KEEP:-}" ] && screenshot "$shot" png "$VELLANOR_GUI_KEEP/camera_raw_canvas_guides.png"
echo "two guides straightened the picture: $docked pixels of its colour became $count"
key Escape
end=$(( SECONDS + 20 * time_factor ))
while :; do
  count_now
  [ "$count" -eq "$before" ] && break
  [ $SECONDS -lt $end ] || fail "after Escape the canvas shows $count pixels of the picture's colour, not $before"
  sleep 0.2
done
echo "Escape left the picture as it was"
passed
