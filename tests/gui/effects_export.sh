#!/usr/bin/env bash
# Layer effects in the flattened picture: a colour overlay added from the layers panel's "Layer
# effects" menu shows in the picture saved with the project (its Quick Look preview is the
# flattened document, drawn as an export draws it).
source "$(dirname "$0")/driver.sh"

command -v djpeg >/dev/null || skip "djpeg is not installed"
start_with_picture
activate "$window"
window_geometry "$window"

# The "Layer effects" button in the layers panel's footer opens the list of effects; the third
# is the colour overlay (the background colour, white).
click $(( win_x + win_width - 133 )) $(( win_y + win_height - 57 ))
sleep 0.5
key Down Down Down Return
sleep 1
shoot_window "$window"

# Ctrl+S saves the project with its preview.
activate "$window"
key ctrl+s
dialog=$(find_active "Save Project" 10) || fail "Ctrl+S showed no save dialog"
activate "$dialog"
key ctrl+a
type_text "$root/out/Effects.tavr"
key Return
find_window '^Effects$' 20 >/dev/null || fail "the window is not named 'Effects' after saving"
manifest="$root/out/Effects.tavr/manifest.json"
[ -f "$manifest" ] || fail "no project was written"
grep -q -i "overlay" "$manifest" || fail "the saved layer has no colour overlay"
preview=$(find "$root/out/Effects.tavr" -name 'Preview.jpg' | head -n 1)
[ -n "$preview" ] || fail "the project holds no preview"

# The preview's middle pixel is the overlay's white, not the picture's blue.
middle=$(djpeg -pnm "$preview" | "$python" -S -c '
import sys
data = sys.stdin.buffer.read()
fields, rest = [], data
while len(fields) < 4:
    rest = rest.lstrip()
    if rest.startswith(b"#"):
        rest = rest.split(b"\n", 1)[1]
        continue
    token, rest = rest.split(None, 1) if len(fields) < 3 else (rest.split(b"\n", 1)[0], rest.split(b"\n", 1)[1])
    fields.append(token)
width, height = int(fields[1]), int(fields[2])
pixels = rest
i = ((height // 2) * width + width // 2) * 3
print("%d %d %d" % tuple(pixels[i:i + 3]))')
read -r red green blue <<<"$middle"
[ "${red:-0}" -ge 245 ] && [ "${green:-0}" -ge 245 ] && [ "${blue:-0}" -ge 245 ] \
  || fail "the preview's middle is $middle, not the overlay's white"
echo "colour overlay in the saved preview: ok"

activate "$window"
key alt+F4
expect_exit
passed
