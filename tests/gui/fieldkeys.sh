#!/usr/bin/env bash
# Keys go to the commands, not to the field that last took the keyboard: with the Marquee tool,
# 7 typed into the selection bar's Feather field and then Ctrl+U open Hue/Saturation (the field
# does not clear its line), and the field still shows 7 after Escape closes the sheet. The zoom
# buttons beside the tabs hand the keyboard back to the canvas: after a click on "+", Z selects
# the Zoom tool, whose bar replaces the Marquee's.
source "$(dirname "$0")/driver.sh"

start_on_picture_layer h
key m
sleep 0.3
window_geometry "$window"
# The Feather amount: the last field of the Marquee's bar, 40 x 22 pixels.
fx=$(( win_x + 906 )) fy=$(( win_y + 81 ))
# Prints how many bright (text) pixels the Feather field shows.
field_ink() {
  shoot_screen
  "$python" -S - "$shot" "$gui_dir" $(( fx - 18 )) $(( fy - 9 )) $(( fx + 18 )) $(( fy + 9 )) <<'PY'
import sys
sys.path.insert(0, sys.argv[2])
import screenshot
width, height, channels = screenshot.read(sys.argv[1])
left, top, right, bottom = (int(v) for v in sys.argv[3:7])
count = 0
for y in range(top, bottom):
    r, g, b = channels(y, left, right)
    count += sum(1 for i in range(right - left) if min(r[i], g[i], b[i]) > 150)
print(count)
PY
}

click "$fx" "$fy"
key ctrl+a
type_text 7
sleep 0.3
typed=$(field_ink)
[ "$typed" -gt 5 ] || fail "the Feather field shows no typed text"
key ctrl+u
panel=$(find_window '^Hue/Saturation$' 10) || fail "Ctrl+U in the Feather field showed no Hue/Saturation window"
activate "$panel"
key Escape
end=$(( SECONDS + 10 * time_factor ))
while xdotool search --onlyvisible --name '^Hue/Saturation$' >/dev/null 2>&1; do
  [ $SECONDS -lt $end ] || fail "Escape left Hue/Saturation open"
  sleep 0.2
done
activate "$window"
sleep 0.3
kept=$(field_ink)
[ "$kept" -gt 5 ] || fail "the Feather field lost its 7 after Ctrl+U ($kept bright pixels, $typed typed)"
echo "Ctrl+U from the Feather field opened Hue/Saturation; the field keeps its value"

# A print of the tool bar above the canvas.
tool_bar() {
  shoot_screen
  row_colours $(( win_y + 81 )) $(( win_x + 100 )) $(( win_x + 700 )) | md5sum
}
marquee_bar=$(tool_bar)
click $(( win_x + win_width - 46 )) $(( win_y + 39 ))
sleep 0.5
key z
end=$(( SECONDS + 5 * time_factor ))
while [ "$(tool_bar)" = "$marquee_bar" ]; do
  [ $SECONDS -lt $end ] || fail "Z after a click on the zoom-in button left the Marquee's bar"
  sleep 0.2
done
echo "Z after the zoom-in button selects the Zoom tool"
passed
