#!/usr/bin/env bash
# Layer ▸ Rename Layer…: chosen from the command palette with the picture's layer active, it opens
# the layer's name for editing in the layers panel; "Sky" and Return rename the layer, and the
# project saved with Ctrl+S names its layer "Sky".
source "$(dirname "$0")/driver.sh"

start_on_picture_layer m
open_palette
type_text "rename layer"
sleep 0.3
key Return
sleep 0.5
key ctrl+a
type_text "Sky"
key Return
sleep 0.3

activate "$window"
key ctrl+s
dialog=$(find_active "Save Project" 10) || fail "Ctrl+S showed no save dialog"
activate "$dialog"
key ctrl+a
type_text "$root/out/Renamed.tavr"
key Return
find_window '^Renamed$' 20 >/dev/null || fail "the window is not named 'Renamed' after saving"
manifest="$root/out/Renamed.tavr/manifest.json"
[ -f "$manifest" ] || fail "no project was written"
names=$("$python" -S -c 'import json, sys; print(",".join(l["name"] for l in json.load(open(sys.argv[1]))["layers"]))' "$manifest") \
  || fail "the manifest is no JSON with layers"
[ "$names" = "Sky" ] || fail "the saved layers are named '$names', not 'Sky'"
echo "Rename Layer… renamed the active layer: ok"
passed
