#!/usr/bin/env bash
# Selecting with the marquee: clicking the picture's layer and pressing M picks the marquee; a
# drag across the picture shows marching ants (dark and light dashes) along the dragged
# rectangle; Ctrl+D removes them; W and a click on the one-coloured picture (the magic wand)
# put them on the picture's border; after Ctrl+D, Ctrl+A puts them there again.
source "$(dirname "$0")/driver.sh"

start_with_picture
activate "$window"
window_geometry "$window"
canvas_end=$(( win_x + win_width - panel_width ))
shoot_screen
read -r count left top right bottom <<<"$(colour_area "$colour" "$win_x" "$canvas_end")"
[ "$count" -ge 120000 ] || fail "the screen shows $count pixels of the picture's colour on the canvas"
read -r thumb thumb_left thumb_top thumb_right thumb_bottom \
  <<<"$(colour_area "$colour" "$canvas_end" $(( win_x + win_width )))"
[ "$thumb" -gt 0 ] || fail "the layers panel shows no thumbnail of the picture"
click $(( (thumb_left + thumb_right) / 2 )) $(( (thumb_top + thumb_bottom) / 2 ))
key m

# The ants along a rectangle of the screen: every one of 24 points spread over its four sides has
# a dark or a light pixel within 2 pixels across the side, and both kinds are seen. Prints the
# first side point that has neither, or nothing.
ants_along() {
  "$python" - "$shot" "$gui_dir" "$@" <<'PY'
import sys
sys.path.insert(0, sys.argv[2])
import screenshot
width, height, channels = screenshot.read(sys.argv[1])
left, top, right, bottom = (int(v) for v in sys.argv[3:7])
def colour(x, y):
    return tuple(plane[0] for plane in channels(y, x, x + 1))
dark = light = False
points = []
for i in range(1, 7):
    x = left + (right - left) * i // 7
    y = top + (bottom - top) * i // 7
    points += [(x, top, 0, 1), (x, bottom, 0, 1), (left, y, 1, 0), (right, y, 1, 0)]
for x, y, dx, dy in points:
    found = False
    for step in range(-2, 3):
        r, g, b = colour(x + dx * step, y + dy * step)
        if max(r, g, b) < 70:
            dark = found = True
        elif min(r, g, b) > 190:
            light = found = True
    if not found:
        print('%d,%d' % (x, y))
        sys.exit(0)
if not (dark and light):
    print('no %s dashes' % ('dark' if not dark else 'light'))
PY
}
# Waits up to $1 seconds for the ants along the rectangle $2..$5.
wait_ants() {
  local end=$(( SECONDS + $1 )) missing
  shift
  while :; do
    shoot_screen
    missing=$(ants_along "$@")
    [ -z "$missing" ] && return 0
    [ $SECONDS -lt $end ] || { near=$missing; return 1; }
    sleep 0.1
  done
}

at() {
  echo "$(( left + (right - left) * $1 / 100 )),$(( top + (bottom - top) * $2 / 100 ))"
}
x0=$(( left + (right - left) / 4 )) y0=$(( top + (bottom - top) / 4 ))
x1=$(( left + (right - left) * 3 / 4 )) y1=$(( top + (bottom - top) * 3 / 4 ))
drag "$x0,$y0" "$(at 35 35)" "$(at 50 50)" "$(at 65 65)" "$x1,$y1"
move $(( win_x + win_width / 2 )) $(( win_y + win_height - 10 ))
wait_ants 5 "$x0" "$y0" "$x1" "$y1" || fail "no marching ants along the dragged rectangle: $near"
# Inside and outside the rectangle the picture shows as it was.
pixels_near "$colour" 4 "$(at 50 50)" "$(at 10 10)" "$(at 90 90)" || fail "the marquee changed the picture: $near"

key ctrl+d
wait_screen_pixels 5 "$colour" 4 "$x0,$(( (y0 + y1) / 2 ))" "$x1,$(( (y0 + y1) / 2 ))" \
  "$(( (x0 + x1) / 2 )),$y0" "$(( (x0 + x1) / 2 )),$y1" || fail "Ctrl+D left the ants: $near"

key w
IFS=, read -r cx cy <<<"$(at 50 50)"
click "$cx" "$cy"
move $(( win_x + win_width / 2 )) $(( win_y + win_height - 10 ))
wait_ants 10 "$left" "$top" "$right" "$bottom" || fail "the magic wand shows no ants on the picture's border: $near"

key ctrl+d
wait_screen_pixels 5 "$colour" 4 "$(( (left + right) / 2 )),$top" "$left,$(( (top + bottom) / 2 ))" || fail "Ctrl+D left the ants on the border: $near"
key ctrl+a
wait_ants 5 "$left" "$top" "$right" "$bottom" || fail "Ctrl+A shows no ants on the picture's border: $near"
echo "marquee, magic wand, deselect and select all: ok"
passed
