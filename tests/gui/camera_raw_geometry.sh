#!/usr/bin/env bash
# The Camera Raw Filter's Geometry section: with Light, Color and Color Grading folded and
# Geometry opened, a Rotate of 20 typed into its field turns the picture on the canvas (its
# colour gives way to the transparent corners); Return applies it and Ctrl+Z brings the picture
# back. Then Guided upright with Draw Guides armed: one guide drawn along the picture's dark line,
# which falls 7.1 degrees to the right, levels it on the canvas; drawn from its right end in one
# panel and from its left end in the next.
source "$(dirname "$0")/driver.sh"

# The test picture with a dark line 3 pixels wide from (40, 130) to (360, 170): 7.125 degrees.
"$python" -S - "$root/photo.png" "$gui_dir" "$colour" <<'PY' || fail "could not write photo.png"
import sys
sys.path.insert(0, sys.argv[2])
import screenshot
colour = screenshot.colour_of(sys.argv[3])
rows = []
for y in range(300):
    row = bytearray(bytes(colour) * 400)
    for x in range(40, 361):
        if abs(y - (130 + (x - 40) / 8)) <= 1.5:
            row[x * 3:x * 3 + 3] = b'\x10\x10\x10'
    rows.append(row)
screenshot.write_png(sys.argv[1], 400, 300, rows)
PY
start_on photo.png
activate "$window"
window_geometry "$window"
count_now() {
  shoot_screen
  read -r count _ <<<"$(colour_area "$colour" "$win_x" $(( win_x + win_width - panel_width - 440 )))"
}
count_now
before=$count
[ "$before" -ge 60000 ] || fail "the canvas shows $before pixels of the picture's colour"

# Opens Camera Raw Filter… from the command palette; the dock narrows the canvas and the picture
# shrinks to fit.
open_panel() {
  activate "$window"
  open_palette
  type_text "camera raw"
  sleep 0.3
  key Return
  local end=$(( SECONDS + 20 * time_factor ))
  while :; do
    count_now
    [ "$count" -lt "$before" ] && break
    [ $SECONDS -lt $end ] || fail "Camera Raw Filter… docked no panel"
    sleep 0.2
  done
}
header_x=$(( win_x + win_width - 380 ))

# The dark line inside the picture's box LEFT TOP RIGHT BOTTOM on the screen (its middle: 5 % in
# from the sides, 20 % from the top and bottom, clear of the corners a turn leaves transparent),
# from the last screenshot: "slope x0 y0 x1 y1", its slope in degrees (positive falling to the
# right) fitted through the centres of its dark pixels in each column, and the points of the
# fitted line 8 % and 92 % of the way along it.
dark_line() {
  "$python" -S - "$shot" "$gui_dir" "$@" <<'PY'
import math, sys
sys.path.insert(0, sys.argv[2])
import screenshot
width, height, channels = screenshot.read(sys.argv[1])
box_left, box_top, box_right, box_bottom = (int(v) for v in sys.argv[3:7])
left = box_left + (box_right - box_left) * 5 // 100
right = box_right - (box_right - box_left) * 5 // 100
# The guide drawn over the picture (yellow, edged dark) is left out: dark pixels within 2 rows
# of a yellow one in their column.
rows = range(box_top + (box_bottom - box_top) // 5, box_bottom - (box_bottom - box_top) // 5)
pixels = {y: channels(y, left, right) for y in rows}
yellow = {}
for y, (r, g, b) in pixels.items():
    for i in range(right - left):
        if r[i] > 160 and g[i] > 160 and b[i] < 110:
            yellow.setdefault(i, []).append(y)
sums = {}
for y, (r, g, b) in pixels.items():
    for i in range(right - left):
        darkness = 255 - max(r[i], g[i], b[i])
        if darkness > 160 and not any(abs(y - other) <= 2 for other in yellow.get(i, ())):
            weight, moment = sums.get(left + i, (0, 0))
            sums[left + i] = (weight + darkness, moment + darkness * y)
columns = sorted(x for x, (w, _) in sums.items() if w > 0)
if len(columns) < 20:
    print('none')
    sys.exit(0)
first, last = columns[0], columns[-1]
points = [(x, sums[x][1] / sums[x][0]) for x in columns if first + 4 <= x <= last - 4]
n = len(points)
mx = sum(p[0] for p in points) / n
my = sum(p[1] for p in points) / n
slope = sum((p[0] - mx) * (p[1] - my) for p in points) / sum((p[0] - mx) ** 2 for p in points)
x0 = first + (last - first) * 0.08
x1 = first + (last - first) * 0.92
print('%.3f %d %d %d %d' % (math.degrees(math.atan(slope)), round(x0), round(my + (x0 - mx) * slope),
                            round(x1), round(my + (x1 - mx) * slope)))
PY
}
# Geometry, Guided and Draw Guides in a new panel (the sections folded as in a new panel), one
# guide drawn from the line's end $1 (left or right) to its other end, then the line on the
# canvas must lie within 0.2 degrees of level.
level_with_guide() {
  open_panel
  sleep 1
  for y in 314 349 384 594; do
    click "$header_x" $(( win_y + y ))
    sleep 0.4
  done
  move "$header_x" $(( win_y + 450 ))
  for _ in $(seq 20); do xdotool click 5; done
  xdotool click 4 click 4
  sleep 0.5
  click $(( win_x + win_width - 129 )) $(( win_y + 436 )) # Upright: Guided
  sleep 0.5
  click $(( win_x + win_width - 350 )) $(( win_y + 466 )) # Draw Guides
  sleep 0.4
  shoot_screen
  local box slope x0 y0 x1 y1 end
  box=$(colour_area "$colour" "$win_x" $(( win_x + win_width - panel_width - 440 )) | cut -d' ' -f2-)
  read -r slope x0 y0 x1 y1 <<<"$(dark_line $box)"
  [ "$slope" != none ] || fail "the canvas shows no dark line before the guide"
  echo "before the guide the line falls $slope degrees"
  awk -v s="$slope" 'BEGIN { exit !(s > 6.5 && s < 7.7) }' || fail "the line falls $slope degrees, not 7.1"
  if [ "$1" = left ]; then
    drag "$x0,$y0" "$(( (x0 * 3 + x1) / 4 )),$(( (y0 * 3 + y1) / 4 ))" "$(( (x0 + x1) / 2 )),$(( (y0 + y1) / 2 ))" "$x1,$y1"
  else
    drag "$x1,$y1" "$(( (x0 + x1) / 2 )),$(( (y0 + y1) / 2 ))" "$(( (x0 * 3 + x1) / 4 )),$(( (y0 * 3 + y1) / 4 ))" "$x0,$y0"
  fi
  end=$(( SECONDS + 20 * time_factor ))
  while :; do
    sleep 0.5
    shoot_screen
    read -r slope _ <<<"$(dark_line $box)"
    [ "$slope" != none ] && awk -v s="$slope" 'BEGIN { exit !(s > -0.2 && s < 0.2) }' && break
    [ $SECONDS -lt $end ] || fail "a guide drawn from the line's $1 end left it at $slope degrees"
  done
  [ -n "${VELLANOR_GUI_KEEP:-}" ] && screenshot "$shot" png "$VELLANOR_GUI_KEEP/camera_raw_guide_from_$1.png"
  echo "a guide drawn from the line's $1 end levelled it: $slope degrees"
  key Escape
  wait_count_back Escape
}
# Guides first: a panel opens with the last applied develop, which the Rotate below changes.
level_with_guide right
level_with_guide left

open_panel
# (Docked, the panel narrows the canvas, and the picture is fitted into what is left of it.)
end=$(( SECONDS + 10 * time_factor )) previous=-1
while count_now; { [ "$count" -ge "$before" ] || [ "$count" -ne "$previous" ]; } && [ $SECONDS -lt $end ]; do
  previous=$count
  sleep 0.2
done
docked=$count
echo "docked: $docked pixels of its colour ($before before)"

# Section headers, one every 35 pixels from y 314 while the sections above are folded.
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
end=$(( SECONDS + 20 * time_factor ))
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
