#!/usr/bin/env bash
# The Camera Raw Filter: Search Commands "camera raw" opens its develop panel docked beside the
# canvas (no window of its own; the canvas narrows by the dock's 440 pixels). An exposure typed
# into the Light section's field brightens the picture on the canvas; Return applies it and
# Ctrl+Z brings the picture back. In a second panel a drag up on the Curve section's graph
# brightens the picture, and Escape closes the panel and leaves the picture as it was.
source "$(dirname "$0")/driver.sh"

start_with_picture
activate "$window"
window_geometry "$window"
canvas_start=$win_x
count_now() {
  shoot_screen
  read -r count _ <<<"$(colour_area "$colour" "$canvas_start" $(( win_x + win_width - panel_width - 440 )))"
}
# The right edge of the canvas: the last pixel of the canvas background on a row near the bottom
# of the canvas, in window coordinates.
canvas_right() {
  shoot_window "$window"
  local y=$(( win_height - 60 )) background i=0 last=0 c
  background=$(pixel 70 "$y")
  for c in $(row_colours "$y" 60 "$win_width"); do
    [ "$c" = "$background" ] && last=$(( 60 + i ))
    i=$(( i + 1 ))
  done
  echo "$last"
}
count_now
before=$count
[ "$before" -ge 60000 ] || fail "the canvas shows $before pixels of the picture's colour"
wide=$(canvas_right)

open_panel() {
  activate "$window"
  open_palette
  type_text "camera raw"
  sleep 0.3
  key Return
  local end=$(( SECONDS + 20 * time_factor ))
  while :; do
    narrow=$(canvas_right)
    [ $(( wide - narrow )) -ge 430 ] && break
    [ $SECONDS -lt $end ] || fail "Camera Raw Filter… docked no panel: the canvas ends at $narrow, not about $(( wide - 440 ))"
    sleep 0.2
  done
  if xdotool search --onlyvisible --name '^Camera Raw Filter$' >/dev/null 2>&1; then
    fail "the Camera Raw panel opened as a window of its own, not docked"
  fi
}
closed_by() {
  local end=$(( SECONDS + 20 * time_factor ))
  while [ $(( wide - $(canvas_right) )) -ge 430 ]; do
    [ $SECONDS -lt $end ] || fail "the dock stayed open after $1"
    sleep 0.2
  done
}

open_panel
echo "the panel docked: the canvas narrowed from $wide to $narrow pixels"
shoot_window "$window"
[ -n "${VELLANOR_GUI_KEEP:-}" ] && screenshot "$shot" png "$VELLANOR_GUI_KEEP/camera_raw.png"

type_exposure "1"
key Tab
wait_count_below $(( before / 10 )) "Exposure 1 did not brighten the picture ($before pixels of its colour before)"
echo "Exposure 1 brightened the picture: $before pixels of its colour became $count"
key Return
closed_by Return
count_now
[ "$count" -lt $(( before / 10 )) ] || fail "after Return the canvas shows $count pixels of the picture's colour"
echo "Return applied the develop"

activate "$window"
key ctrl+z
wait_count_back Ctrl+Z
echo "Ctrl+Z restored the picture"

open_panel
# Collapse Light, Color and Color Grading (headers 35 pixels apart once closed) and open Curve; its
# graph shows the straight curve, and a drag up on it lifts the darks and brightens the picture.
for y in 314 349 384 454; do
  click $(( win_x + win_width - 380 )) $(( win_y + y ))
  sleep 0.4
done
shoot_window "$window"
graph_left=$(( win_width - 398 )) graph_top=503
bright=0
for c in $(row_colours $(( graph_top + 57 )) "$graph_left" $(( graph_left + 359 ))); do
  colours_near "$c" "#ffffff" 24 && bright=$(( bright + 1 ))
done
[ "$bright" -ge 1 ] || fail "the Curve section's graph shows no curve across its row $(( graph_top + 57 ))"
[ -n "${VELLANOR_GUI_KEEP:-}" ] && screenshot "$shot" png "$VELLANOR_GUI_KEEP/camera_raw_curve.png"
# The picture keeps the last develop (Exposure 1); the drag changes its colour again. (270, 426)
# is the middle of the canvas, where the fitted picture sits.
developed=$(pixel 270 426)
settled=""
while [ "$settled" != "$developed" ]; do # the reopened panel's first preview may still be on its way
  settled=$developed
  sleep 0.5
  shoot_window "$window"
  developed=$(pixel 270 426)
done
x=$(( win_x + graph_left + 179 ))
drag "$x,$(( win_y + graph_top + 57 ))" "$x,$(( win_y + graph_top + 37 ))" "$x,$(( win_y + graph_top + 7 ))"
end=$(( SECONDS + 20 * time_factor ))
while :; do
  shoot_window "$window"
  lifted=$(pixel 270 426)
  [ "$lifted" != "$developed" ] && break
  [ $SECONDS -lt $end ] || fail "a drag up on the curve left the picture at $developed"
  sleep 0.2
done
echo "a drag on the curve graph changed the picture from $developed to $lifted"
key Escape
closed_by Escape
sleep 0.5
count_now
[ "$count" -eq "$before" ] || fail "after Escape the canvas shows $count pixels of the picture's colour, not $before"
echo "Escape cancelled the filter"
passed
