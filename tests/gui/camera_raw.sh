#!/usr/bin/env bash
# The Camera Raw Filter: Search Commands "camera raw" opens its develop panel docked beside the
# canvas (no window of its own; the canvas narrows by the dock's 440 pixels). An exposure typed
# into the Light section's field brightens the picture on the canvas; Return applies it and
# Ctrl+Z brings the picture back. Escape closes a second panel and leaves the picture as it was.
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
  local end=$(( SECONDS + 20 ))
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
  local end=$(( SECONDS + 20 ))
  while [ $(( wide - $(canvas_right) )) -ge 430 ]; do
    [ $SECONDS -lt $end ] || fail "the dock stayed open after $1"
    sleep 0.2
  done
}

open_panel
echo "the panel docked: the canvas narrowed from $wide to $narrow pixels"
shoot_window "$window"
[ -n "${VELLANOR_GUI_KEEP:-}" ] && screenshot "$shot" png "$VELLANOR_GUI_KEEP/camera_raw.png"

# The Exposure field ends the Light section's first row, at the right of the dock.
click $(( win_x + win_width - 60 )) $(( win_y + 344 ))
key ctrl+a
type_text "1"
key Tab
end=$(( SECONDS + 20 ))
while :; do
  count_now
  [ "$count" -lt $(( before / 10 )) ] && break
  [ $SECONDS -lt $end ] || fail "Exposure 1 left $count of $before pixels of the picture's colour on the canvas"
  sleep 0.2
done
echo "Exposure 1 brightened the picture: $before pixels of its colour became $count"
key Return
closed_by Return
count_now
[ "$count" -lt $(( before / 10 )) ] || fail "after Return the canvas shows $count pixels of the picture's colour"
echo "Return applied the develop"

activate "$window"
key ctrl+z
end=$(( SECONDS + 20 ))
while :; do
  count_now
  [ "$count" -eq "$before" ] && break
  [ $SECONDS -lt $end ] || fail "after Ctrl+Z the canvas shows $count pixels of the picture's colour, not $before"
  sleep 0.2
done
echo "Ctrl+Z restored the picture"

open_panel
click $(( win_x + win_width - 60 )) $(( win_y + 344 ))
key Escape
closed_by Escape
sleep 0.5
count_now
[ "$count" -eq "$before" ] || fail "after Escape the canvas shows $count pixels of the picture's colour, not $before"
echo "Escape cancelled the filter"
passed
