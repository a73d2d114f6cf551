#!/usr/bin/env bash
# Closing the docked Camera Raw panel gives the keys back to the canvas: Contrast 40 and Tab, then
# Cancel; V picks the Move tool and Space opens no colour picker. Again with OK: B picks the brush.
source "$(dirname "$0")/driver.sh"

start_on_picture
learn_rail
# Contrast, the Light section's second row, ends at the right of the dock; the dock's buttons sit
# at its foot: Cancel at the left, OK at the right.
contrast_40() {
  open_camera_raw_dock
  click $(( win_x + win_width - 68 )) $(( win_y + 374 ))
  key ctrl+a
  type_text 40
  key Tab
  sleep 0.3
}

contrast_40
click $(( win_x + win_width - 377 )) $(( win_y + win_height - 69 ))
wait_dock no "Cancel left the Camera Raw panel open"
key v
expect_checked "$move_top" "V after the Camera Raw panel's Cancel did not pick the Move tool"
key space
sleep 0.5
xdotool search --onlyvisible --name "^Color Picker" >/dev/null 2>&1 \
  && fail "Space after the Camera Raw panel's Cancel opened a colour picker"
echo "Cancel: V picked the Move tool; Space opened nothing"

contrast_40
click $(( win_x + win_width - 65 )) $(( win_y + win_height - 69 ))
wait_dock no "OK left the Camera Raw panel open"
key b
expect_checked "$brush_top" "B after the Camera Raw panel's OK did not pick the brush"
echo "OK: B picked the brush"
passed
