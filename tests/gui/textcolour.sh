#!/usr/bin/env bash
# The type bar's colour on typed text: "HHHH" typed on the picture and selected with Ctrl+A; a
# click on the bar's colour swatch opens the colour picker for the text colour, a click in the top
# right corner of its field shows the selected letters red while the picker is open, and Return
# keeps them red. Committed with Ctrl+Return, the text exports red.
source "$(dirname "$0")/driver.sh"

# How many pixels of the picture on the screen are red, in a new screenshot, also under the
# selection's highlight; those under the colour picker panel (at $picker_x, $picker_y, $picker_w x
# $picker_h) are not counted.
red_on_screen() {
  shoot_screen
  "$python" -S - "$shot" "$gui_dir" "$left" "$top" "$right" "$bottom" \
    "$picker_x" "$picker_y" "$picker_w" "$picker_h" <<'PY'
import sys
sys.path.insert(0, sys.argv[2])
import screenshot
width, height, channels = screenshot.read(sys.argv[1])
left, top, right, bottom, px, py, pw, ph = (int(v) for v in sys.argv[3:11])
count = 0
for y in range(top, bottom + 1):
    r, g, b = channels(y, left, right + 1)
    for i in range(right + 1 - left):
        x = left + i
        if px <= x < px + pw and py <= y < py + ph:
            continue
        if r[i] >= 120 and r[i] >= g[i] + 60 and r[i] > b[i]:
            count += 1
print(count)
PY
}

start_on_picture_layer d t
click $(( left + (right - left) / 4 )) $(( top + (bottom - top) / 2 ))
sleep 0.3
type_text "HHHH"
end=$(( SECONDS + 5 * time_factor ))
until shoot_screen && [ "$(colour_area "#000000" "$left" "$right" | cut -d' ' -f1)" -ge 200 ]; do
  [ $SECONDS -lt $end ] || fail "typing showed no black letters on the picture"
  sleep 0.1
done
key ctrl+a
sleep 0.3
picker_x=0 picker_y=0 picker_w=0 picker_h=0
[ "$(red_on_screen)" -lt 20 ] || fail "the picture shows red before any colour was picked"

# The colour swatch in the type bar shows the selected letters' black, 36 x 18 pixels.
shoot_screen
swatch=$(black_block 30 14 "$win_x" $(( win_y + 50 )) $(( win_x + win_width - 300 )) $(( win_y + 120 )))
[ -n "$swatch" ] || fail "the type bar shows no black colour swatch"
click "${swatch%,*}" "${swatch#*,}"
picker=$(find_active "Color Picker (Text Color)" 10) || fail "the type bar's swatch opened no text colour picker"
# The panel opens over the middle of the picture, where the letters are: it goes to the bottom
# right of the screen.
xdotool windowmove --sync "$picker" 1040 640 >/dev/null 2>&1
sleep 0.3
window_geometry "$picker"
picker_x=$win_x picker_y=$win_y picker_w=$win_width picker_h=$win_height
window_geometry "$window"
click $(( picker_x + 20 + 255 )) $(( picker_y + 20 ))
end=$(( SECONDS + 5 * time_factor ))
until [ "$(red_on_screen)" -ge 200 ]; do
  [ $SECONDS -lt $end ] || fail "the selected letters do not show red while the picker is open"
  sleep 0.1
done
activate "$picker"
key Return
wait_closed "^Color Picker" 5 Return
sleep 0.3
picker_w=0 picker_h=0
[ "$(red_on_screen)" -ge 200 ] || fail "the letters are not red after OK"
echo "the type bar's colour turned the selected letters red"

activate "$window"
key ctrl+Return
sleep 0.5
export_png "$root/out/text.png"
reddish=$("$python" -S "$gui_dir/pngfile.py" "$root/out/text.png" reddish) || fail "the written file is no readable PNG"
[ "$reddish" -ge 100 ] || fail "the exported picture has $reddish red pixels, the text is not red"
echo "the committed text exports red ($reddish pixels): ok"
passed
