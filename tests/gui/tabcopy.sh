#!/usr/bin/env bash
# Copying layers between projects: with red.png and blue.png open in two tabs, the blue tab's
# layer row dragged onto the red tab's button brings the red tab to the front with the blue
# layer in the middle of its canvas; Ctrl+Z shows the red picture alone again.
source "$(dirname "$0")/driver.sh"

red="#c83232"
fixture_png red.png 300 200 "$red"
fixture_png blue.png 100 100 "$colour"
start red.png blue.png
window=$(find_window '^Untitled 2\*$' 30) || fail "no window for the second picture within 30 s"
activate "$window"
window_geometry "$window"
canvas_end=$(( win_x + win_width - panel_width ))
shoot_screen
read -r thumb thumb_left thumb_top thumb_right thumb_bottom \
  <<<"$(colour_area "$colour" "$canvas_end" $(( win_x + win_width )))"
[ "$thumb" -gt 0 ] || fail "the layers panel shows no thumbnail of the blue picture"
from_x=$(( (thumb_left + thumb_right) / 2 )) from_y=$(( (thumb_top + thumb_bottom) / 2 ))
# The first tab's button, left in the tab strip just after the new-canvas button.
to_x=$(( win_x + 70 )) to_y=$(( win_y + 39 ))
moves=()
for step in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16; do
  moves+=("$(( from_x + (to_x - from_x) * step / 16 )),$(( from_y + (to_y - from_y) * step / 16 ))")
done
xdotool mousemove "$from_x" "$from_y" mousedown 1
sleep 0.1
for point in "${moves[@]}"; do
  IFS=, read -r x y <<<"$point"
  xdotool mousemove "$x" "$y"
  sleep 0.05
done
sleep 0.3
xdotool mouseup 1

find_window '^Untitled\*$' 20 >/dev/null || fail "the red tab did not come to the front"
move $(( win_x + win_width / 2 )) $(( win_y + win_height - 10 ))
# The canvas may be caught between two frames while the tab changes (the old picture still
# partly on screen), so the placement is checked again until it holds or the time is up.
end=$(( SECONDS + 20 * time_factor ))
while :; do
  shoot_screen
  read -r reds red_left red_top red_right red_bottom <<<"$(colour_area "$red" "$win_x" "$canvas_end")"
  read -r blues blue_left blue_top blue_right blue_bottom <<<"$(colour_area "$colour" "$win_x" "$canvas_end")"
  if [ "$reds" -eq 0 ] || [ "$blues" -eq 0 ]; then
    problem="the red canvas shows no copied blue layer ($reds red, $blues blue pixels)"
  else
    # The blue square sits in the middle of the red picture, a third of its width.
    centre_x=$(( (red_left + red_right) / 2 )) centre_y=$(( (red_top + red_bottom) / 2 ))
    off_x=$(( (blue_left + blue_right) / 2 - centre_x )) off_y=$(( (blue_top + blue_bottom) / 2 - centre_y ))
    width_ratio=$(( (blue_right - blue_left + 1) * 300 / (red_right - red_left + 1) ))
    if [ "${off_x#-}" -gt 3 ] || [ "${off_y#-}" -gt 3 ]; then
      problem="the blue layer is at $blue_left,$blue_top to $blue_right,$blue_bottom, not centred on $centre_x,$centre_y"
    elif [ "$width_ratio" -lt 95 ] || [ "$width_ratio" -gt 105 ]; then
      problem="the blue layer is $width_ratio/300 of the red width"
    else
      break
    fi
  fi
  [ $SECONDS -lt $end ] || fail "$problem"
  sleep 0.2
done

key ctrl+z
end=$(( SECONDS + 10 * time_factor ))
while :; do
  shoot_screen
  read -r blues _ <<<"$(colour_area "$colour" "$win_x" "$canvas_end")"
  [ "$blues" -eq 0 ] && break
  [ $SECONDS -lt $end ] || fail "Ctrl+Z left the copied layer on the red canvas"
  sleep 0.2
done
echo "layer copied between tabs: ok"
passed
