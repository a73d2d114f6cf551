#!/usr/bin/env bash
# The Gradient Map's colour swatches: Image ▸ Gradient Map… opens its panel with black shadows and
# white highlights; a click on the Shadows swatch opens the colour picker for it, a click in the top
# right corner of the picker's field picks red and Return applies it, and Return in the panel
# commits the map. The blue picture, mapped by its lightness between red and white, exports as a
# light red: its red channel well above green and blue, which stay equal.
source "$(dirname "$0")/driver.sh"

start_on_picture
open_palette
type_text "gradient map"
sleep 0.3
key Return
panel=$(find_window '^Gradient Map$' 10) || fail "Image ▸ Gradient Map… opened no panel named 'Gradient Map'"
activate "$panel"
window_geometry "$panel"
# Once the panel is painted (its middle is no longer the black of a window not yet drawn), the
# Shadows swatch is the first black square in it (the panel's own screenshot: a root one may show
# a tool window black).
end=$(( SECONDS + 10 * time_factor ))
until shoot_window "$panel" && [ "$(pixel $(( win_width / 2 )) $(( win_height / 2 )))" != "#000000" ] \
  && swatch=$(black_block 16 16 0 0 "$win_width" "$win_height") && [ -n "$swatch" ]; do
  [ $SECONDS -lt $end ] || fail "the Gradient Map panel shows no black Shadows swatch"
  sleep 0.2
done
click $(( win_x + ${swatch%,*} )) $(( win_y + ${swatch#*,} ))
picker=$(find_active "Color Picker (Gradient Map Shadows)" 10) || fail "the Shadows swatch opened no colour picker"
window_geometry "$picker"
# The field sits 20 pixels inside the panel; its top right corner is full saturation and brightness.
click $(( win_x + 20 + 255 )) $(( win_y + 20 ))
sleep 0.5
key Return
end=$(( SECONDS + 5 * time_factor ))
while xdotool search --onlyvisible --name "^Color Picker" >/dev/null 2>&1; do
  [ $SECONDS -lt $end ] || fail "Return left the colour picker panel open"
  sleep 0.1
done
# The preview on the canvas turns light red before the map is committed.
wait_screen_pixels 20 "#ff7f7f" 100 "$(at 5 5)" "$(at 95 95)" || fail "the canvas at $near does not preview the red shadows"
activate "$panel"
key Return
wait_closed "^Gradient Map$" 10 Return

activate "$window"
export_png "$root/out/mapped.png"
read -r size centre <<<"$("$python" -S "$gui_dir/pngfile.py" "$root/out/mapped.png" 200 150)" \
  || fail "the written file is no readable PNG"
red=$(( 16#${centre:1:2} )) green=$(( 16#${centre:3:2} )) blue=$(( 16#${centre:5:2} ))
[ "$red" -ge 250 ] && [ $(( red - green )) -ge 60 ] && [ "$green" = "$blue" ] \
  || fail "the exported centre is $centre, not the picture mapped from red shadows"
echo "Gradient Map with red shadows exported $centre: ok"
passed
