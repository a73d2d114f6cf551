#!/usr/bin/env bash
# A drop shadow on the canvas falls below its layer, also once the canvas is turned by 180°: a
# 600 x 500 picture, transparent but for a 400 x 300 rectangle of the test colour, gets the
# default drop shadow (down, 20 pixels) from the layers panel's "Layer effects" menu; the screen
# then shows a darker band right under the rectangle and nothing over it, and after Rotate Canvas
# 90° Clockwise twice (from Search Commands, Ctrl+F) the band is still below.
source "$(dirname "$0")/driver.sh"

"$python" - "$root/framed.png" "$colour" <<'PY' || fail "could not write the picture"
import struct, sys, zlib
path, colour = sys.argv[1], sys.argv[2]
r, g, b = (int(colour[i:i + 2], 16) for i in (1, 3, 5))
rows = b''
for y in range(500):
    row = bytearray(600 * 4)
    if 100 <= y < 400:
        row[100 * 4:500 * 4] = bytes((r, g, b, 255)) * 400
    rows += b'\0' + bytes(row)
def chunk(kind, body):
    return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body) & 0xffffffff)
open(path, 'wb').write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 600, 500, 8, 6, 0, 0, 0))
                       + chunk(b'IDAT', zlib.compress(rows)) + chunk(b'IEND', b''))
PY
start framed.png
window=$(find_window '^Untitled\*$' 30) || fail "no window named 'Untitled*' within 30 s"
activate "$window"
window_geometry "$window"
canvas_end=$(( win_x + win_width - panel_width ))

sum() { echo $(( 16#${1:1:2} + 16#${1:3:2} + 16#${1:5:2} )); }
darker() { [ "$(sum "$1")" -le $(( $(sum "$2") - 30 )) ]; }

# The rectangle on screen, and the canvas just below and above it before the shadow.
measure() {
  shoot_screen
  read -r count left top right bottom <<<"$(colour_area "$colour" "$win_x" "$canvas_end")"
  [ "$count" -ge 40000 ] || fail "the screen shows $count pixels of the rectangle's colour"
  middle_x=$(( (left + right) / 2 ))
  below_y=$(( bottom + (bottom - top) * 10 / 300 ))
  above_y=$(( top - (bottom - top) * 10 / 300 ))
}
measure
plain_below=$(pixel "$middle_x" "$below_y")
plain_above=$(pixel "$middle_x" "$above_y")

# The second effect of the menu is the drop shadow; its sheet keeps the defaults with Return.
click $(( win_x + win_width - 133 )) $(( win_y + win_height - 57 ))
sleep 0.5
key Down Down Return
sheet=$(find_active "Drop Shadow" 10) || fail "no Drop Shadow sheet opened"
activate "$sheet"
key Return

# Within 5 s the band under the rectangle is darker; over it the canvas is as it was.
check_band() {
  local end=$(( SECONDS + 5 ))
  until shoot_screen && darker "$(pixel "$middle_x" "$below_y")" "$plain_below"; do
    [ $SECONDS -lt $end ] || fail "$1: no shadow under the rectangle: $(pixel "$middle_x" "$below_y")"
    sleep 0.2
  done
  colours_near "$(pixel "$middle_x" "$above_y")" "$plain_above" 12 \
    || fail "$1: the canvas over the rectangle changed: $(pixel "$middle_x" "$above_y")"
  echo "$1: shadow below the rectangle: ok"
}
check_band "upright"

# Turned twice by 90°: the picture is upside down, its shadow still falls down.
for turn in 1 2; do
  activate "$window"
  key ctrl+f
  sleep 0.7
  type_text "Canvas 90° Clock"
  sleep 0.5
  key Return
  sleep 1
done
measure
check_band "turned 180°"
passed
