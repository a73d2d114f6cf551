#!/usr/bin/env bash
# Undo of a typed rotation shows the restored picture at once: with the Move tool, 3 typed into
# the transform bar's angle field and Return turn the picture (its colour now reaches past its
# old corners); Ctrl+Z puts it back, and the canvas shows the picture where it was, all of it,
# with the zoom untouched.
source "$(dirname "$0")/driver.sh"

start_on_picture_layer v
before=$picture_pixels
box="$left $top $right $bottom"
zoom_lines=$(grep -c "zoom" "$log")

# The angle field: the sixth field of the Move tool's bar (X, Y, W, H, Scale, angle), found as
# the sixth run of at least 25 pixels of one colour other than the bar's own, on the row of the
# bar that shows the most such runs.
window_geometry "$window"
shoot_window "$window"
angle=$("$python" - "$shot" "$gui_dir" $(( win_width - panel_width )) <<'PY'
import sys
from collections import Counter
sys.path.insert(0, sys.argv[2])
import screenshot
width, height, channels = screenshot.read(sys.argv[1])
right = int(sys.argv[3])
best = []
for y in range(64, 100):
    r, g, b = channels(y, 0, right)
    row = list(zip(r, g, b))
    background = Counter(row).most_common(1)[0][0]
    runs, start = [], 0
    for x in range(1, right + 1):
        if x == right or row[x] != row[start]:
            if row[start] != background and x - start >= 25:
                runs.append(((start + x - 1) // 2, y))
            start = x
    if len(runs) > len(best):
        best = runs
if len(best) >= 6:
    print('%d %d' % best[5])
PY
)
[ -n "$angle" ] || fail "the Move tool's bar shows no sixth field"
read -r angle_x angle_y <<<"$angle"
click $(( win_x + angle_x )) $(( win_y + angle_y ))
key ctrl+a
type_text 3
key Return
# Turned by 3 degrees about its centre, the picture covers a point just above its old top edge
# near the right corner, and no longer its old top left corner.
wait_screen_pixels 10 "$colour" 4 "$(( right - 30 )),$(( top - 5 ))" \
  || fail "3 degrees typed and Return did not turn the picture: $near"
echo "the picture turned by 3 degrees"

key ctrl+z
end=$(( SECONDS + 10 ))
while :; do
  shoot_screen
  read -r count l t r b <<<"$(colour_area "$colour" "$win_x" "$canvas_end")"
  [ "$count" -eq "$before" ] && [ "$l $t $r $b" = "$box" ] && break
  [ $SECONDS -lt $end ] \
    || fail "after Ctrl+Z the canvas shows $count pixels of the picture's colour in $l $t $r $b, not $before in $box"
  sleep 0.2
done
[ "$(grep -c "zoom" "$log")" -eq "$zoom_lines" ] || fail "the zoom changed"
echo "Ctrl+Z showed the picture where it was at once"
passed
