#!/usr/bin/env bash
# The Camera Raw Filter's Geometry section: with Light, Color and Color Grading folded and
# Geometry opened, a Rotate of 20 typed into its field turns the picture on the canvas (its
# colour gives way to the transparent corners); Return applies it and Ctrl+Z brings the picture
# back.
source "$(dirname "$0")/driver.sh"

start_with_picture
activate "$window"
window_geometry "$window"
count_now() {
  shoot_screen
  read -r count _ <<<"$(colour_area "$colour" "$win_x" $(( win_x + win_width - panel_width - 440 )))"
}
count_now
before=$count
[ "$before" -ge 60000 ] || fail "the canvas shows $before pixels of the picture's colour"

open_palette
type_text "camera raw"
sleep 0.3
key Return
# The dock narrows the canvas: the picture shrinks to fit.
end=$(( SECONDS + 20 ))
while :; do
  count_now
  [ "$count" -lt "$before" ] && break
  [ $SECONDS -lt $end ] || fail "Camera Raw Filter… docked no panel"
  sleep 0.2
done
sleep 0.5
count_now
docked=$count

# Section headers, one every 35 pixels from y 314 while the sections above are folded.
header_x=$(( win_x + win_width - 380 ))
for y in 314 349 384; do
  click "$header_x" $(( win_y + y ))
  sleep 0.3
done
click "$header_x" $(( win_y + 594 )) # Geometry
sleep 0.3
# Scrolled to the end, the Rotate row sits 183 pixels above the Calibration header.
move "$header_x" $(( win_y + 450 ))
for _ in $(seq 20); do xdotool click 5; done
sleep 0.5
shoot_window "$window"
[ -n "${VELLANOR_GUI_KEEP:-}" ] && screenshot "$shot" png "$VELLANOR_GUI_KEEP/camera_raw_geometry.png"
click $(( win_x + win_width - 60 )) $(( win_y + 435 ))
key ctrl+a
type_text "20"
key Tab
wait_count_below $(( docked * 95 / 100 )) "Rotate 20 did not turn the picture ($docked pixels of its colour before)"
echo "Rotate 20 turned the picture: $docked pixels of its colour became $count"

key Return
# Applied, the panel closes and the picture keeps its turned corners.
end=$(( SECONDS + 20 ))
while :; do
  count_now
  [ "$count" -gt "$docked" ] && [ "$count" -lt $(( before * 97 / 100 )) ] && break
  [ $SECONDS -lt $end ] || fail "after Return the canvas shows $count pixels of the picture's colour ($before before)"
  sleep 0.2
done
echo "Return applied the rotation: $count of $before pixels keep the picture's colour"
activate "$window"
key ctrl+z
wait_count_back Ctrl+Z
echo "Ctrl+Z brought the picture back"
passed
