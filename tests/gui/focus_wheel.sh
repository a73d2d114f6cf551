#!/usr/bin/env bash
# The mouse wheel over the Camera Raw Filter's docked panel scrolls its column of sections and
# changes no value: ten notches down move the column (the picture in the preview stays as it
# was), ten notches up bring back exactly the panel seen before.
source "$(dirname "$0")/driver.sh"

start_with_picture
activate "$window"
window_geometry "$window"
dock_left=$(( win_width - panel_width - dock ))
header_x=$(( win_x + win_width - 380 ))
# A fingerprint of the dock's column below the scope and readout (window rows 300 to the status
# bar), from a new screenshot of the window.
column_print() {
  shoot_window "$window"
  region_print $(( dock_left + 4 )) 300 $(( dock_left + 430 )) $(( win_height - 40 )) 3
}
# The colour in the middle of the picture on the canvas, left of the dock.
preview() { shoot_screen; pixel "$dock_middle_x" "$dock_middle_y"; }

# The first preview may still be on its way: the picture settles, then the column.
open_camera_raw_settled
before=$(column_print)
[ "$(column_print)" = "$before" ] || fail "the panel keeps changing without input"

# Ten notches down over the middle of the column, where rows of sliders pass under the pointer.
move "$header_x" $(( win_y + 450 ))
sleep 0.3
for _ in $(seq 10); do xdotool click 5; sleep 0.05; done
sleep 0.5
scrolled=$(column_print)
[ "$scrolled" != "$before" ] || fail "ten wheel notches over the panel did not scroll it"
for _ in $(seq 10); do xdotool click 4; sleep 0.05; done
sleep 1
[ "$(column_print)" = "$before" ] || fail "ten notches down and ten up over the panel changed a value in it"
[ "$(preview)" = "$shown" ] || fail "the wheel over the panel changed the preview from $shown to $(preview)"
echo "the wheel scrolled the panel and changed no value"
passed
