#!/usr/bin/env bash
# A saved project with an adjustment layer opens looking adjusted: the picture is saved as a
# project, a Levels layer that inverts every colour (output black 255, output white 0) is added
# above it in the project's manifest, and the reopened project shows #2878c8 as #d78737 on the
# canvas.
source "$(dirname "$0")/driver.sh"

start_with_picture
activate "$window"
key ctrl+s
dialog=$(find_active "Save Project" 10) || fail "Ctrl+S showed no save dialog"
activate "$dialog"
key ctrl+a
type_text "$root/out/Levels.tavr"
key Return
find_window '^Levels$' 20 >/dev/null || fail "the window is not named 'Levels' after saving"
manifest="$root/out/Levels.tavr/manifest.json"
[ -f "$manifest" ] || fail "no project was written"
activate "$window"
key alt+F4
expect_exit

# The adjustment layer: the picture's record without pixels, with Levels settings.
"$python" -S - "$manifest" <<'PY' || fail "could not add the adjustment layer to the manifest"
import json, sys, uuid
path = sys.argv[1]
manifest = json.load(open(path))
picture = manifest["layers"][-1]
layer = {k: v for k, v in picture.items()
         if k in ("name", "isVisible", "transform", "parentID", "opacity", "blendMode")}
new_id = str(uuid.uuid4())
new_id = new_id.upper() if picture["id"].isupper() or picture["id"].strip("{}-0123456789").isupper() else new_id
layer["id"] = "{" + new_id + "}" if picture["id"].startswith("{") else new_id
layer["name"] = "Levels"
identity = {"black": 0, "gamma": 1, "white": 255, "outputBlack": 0, "outputWhite": 255}
inverted = dict(identity, outputBlack=255, outputWhite=0)
curve = [{"x": 0, "y": 0}, {"x": 255, "y": 255}]
layer["adjustment"] = {
    "kind": "Levels", "hue": 0, "saturation": 0, "lightness": 0, "colorize": False,
    "levels": {"channel": "RGB", "ranges": [inverted, identity, identity, identity]},
    "curves": {"channel": "RGB", "channels": [curve, curve, curve, curve]},
}
manifest["layers"].append(layer)
json.dump(manifest, open(path, "w"), indent=1)
PY

start out/Levels.tavr
window=$(find_window '^Levels$' 30) || { cat "$log"; fail "the project with the Levels layer did not open"; }
activate "$window"
window_geometry "$window"
wait_screen_pixels 20 "#d78737" 1 "$(( win_x + (win_width - panel_width) / 2 )),$(( win_y + win_height / 2 ))" \
  || fail "the canvas at $near is not the inverted picture #d78737"
echo "the Levels layer inverts the picture on the canvas"
key alt+F4
expect_exit
passed
