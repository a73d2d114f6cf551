#!/usr/bin/env bash
# A drop shadow on the canvas falls below its layer, also once the canvas is turned by 180°: a
# 600 x 500 picture, transparent but for a 400 x 300 rectangle of the test colour, gets the
# default drop shadow (down, 20 pixels) from the layers panel's "Layer effects" menu; the screen
# then shows a darker band right under the rectangle and nothing over it, and after Rotate Canvas
# 90° Clockwise twice (from Search Commands, Ctrl+F) the band is still below. At 100 % (Ctrl+1)
# the screen shows what Export PNG (Ctrl+Shift+E) writes, over the canvas's checkerboard.
source "$(dirname "$0")/driver.sh"

"$python" -S - "$root/framed.png" "$colour" <<'PY' || fail "could not write the picture"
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
start_on framed.png
activate "$window"
window_geometry "$window"
canvas_end=$(( win_x + win_width - panel_width ))
key ctrl+1
sleep 1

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
# (The view may place the document half a pixel off, which blurs one edge column.)
[ $(( right - left + 1 )) -ge 399 ] && [ $(( right - left + 1 )) -le 400 ] \
  || fail "at 100 % the rectangle is $(( right - left + 1 )) pixels wide"
plain_column=($(column_colours "$middle_x" $(( bottom + 1 )) $(( bottom + 41 ))))

# The second effect of the menu is the drop shadow; its sheet keeps the defaults with Return.
click $(( win_x + win_width - 133 )) $(( win_y + win_height - 57 ))
sleep 0.5
key Down Down Return
sheet=$(find_active "Drop Shadow" 10) || fail "no Drop Shadow sheet opened"
activate "$sheet"
key Return

# Within 5 s the band under the rectangle is darker; over it the canvas is as it was.
check_band() {
  local end=$(( SECONDS + 5 * time_factor ))
  until shoot_screen && darker "$(pixel "$middle_x" "$below_y")" "$plain_below"; do
    [ $SECONDS -lt $end ] || fail "$1: no shadow under the rectangle: $(pixel "$middle_x" "$below_y")"
    sleep 0.2
  done
  colours_near "$(pixel "$middle_x" "$above_y")" "$plain_above" 12 \
    || fail "$1: the canvas over the rectangle changed: $(pixel "$middle_x" "$above_y")"
  echo "$1: shadow below the rectangle: ok"
}
check_band "upright"

# Export PNG, and the column under the rectangle on screen against the file's pixels laid over
# the checkerboard the screen showed there before.
activate "$window"
key ctrl+shift+e
dialog=$(find_active "Export PNG" 10) || fail "Ctrl+Shift+E showed no 'Export PNG' dialog"
activate "$dialog"
key ctrl+a
type_text "$root/out/shadow.png"
key Return
end=$(( SECONDS + 20 * time_factor ))
until [ -s "$root/out/shadow.png" ]; do
  [ $SECONDS -lt $end ] || { cat "$log"; fail "no PNG was written within 20 s"; }
  sleep 0.1
done
sleep 1
shoot_screen
shown_column=($(column_colours "$middle_x" $(( bottom + 1 )) $(( bottom + 41 ))))
# A screen pixel half a pixel off lies between the two document rows it covers.
over_plain() { # PNG pixel #rrggbbaa, channel offset, plain screen colour
  local a=$(( 16#${1:7:2} ))
  echo $(( (16#${1:$2:2} * a + 16#${3:$2:2} * (255 - a) + 127) / 255 ))
}
for (( i = 2; i < 40; i += 3 )); do
  y=$(( bottom + 1 + i - top + 100 ))
  read -r size first <<<"$("$python" -S "$gui_dir/pngfile.py" "$root/out/shadow.png" $(( middle_x - left + 100 )) $(( y - 1 )))" \
    || fail "the written file is no readable PNG"
  read -r size second <<<"$("$python" -S "$gui_dir/pngfile.py" "$root/out/shadow.png" $(( middle_x - left + 100 )) "$y")"
  for c in 1 3 5; do
    low=$(over_plain "$first" $c "${plain_column[i]}")
    high=$(over_plain "$second" $c "${plain_column[i]}")
    [ "$low" -le "$high" ] || { t=$low; low=$high; high=$t; }
    got=$(( 16#${shown_column[i]:c:2} ))
    [ "$got" -ge $(( low - 3 )) ] && [ "$got" -le $(( high + 3 )) ] \
      || fail "at 100 % the screen shows ${shown_column[i]} where the export gives $first and $second over ${plain_column[i]}"
  done
done
echo "at 100 % the screen shows the exported shadow: ok"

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
