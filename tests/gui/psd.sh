#!/usr/bin/env bash
# Photoshop files: a file needing no conversion opens at once; a layered file shows the
# conversion sheet while it is read, Escape there adds nothing, and Return on its list imports
# the layers (File ▸ Import Images… chooses the file); a Levels adjustment layer arrives as the
# editor's own and adjusts the picture below it as the file's composite shows. A solid fill layer
# stored without pixels covers the canvas in its colour. A type layer
# arrives as editable text: the type tool opens it with a click, a typed letter changes the
# canvas, and the saved project keeps it as text.
source "$(dirname "$0")/driver.sh"

data=${VELLANOR_TESTDATA:-$gui_dir/../../../shared/testdata}/psd
[ -d "$data" ] || skip "no Photoshop test files in $data"
title="Open “layer_effects.psd”?"

# Whether the window is still on the screen.
shown() { xwininfo -id "$1" 2>/dev/null | grep -q "Map State: IsViewable"; }
# Waits up to $2 seconds for the window $1 to leave the screen.
gone() {
  local end=$(( SECONDS + $2 ))
  while shown "$1"; do
    [ $SECONDS -lt $end ] || return 1
    sleep 0.1
  done
}

# A file whose layers need no conversion: its pixel layer opens without a list.
start "$data/layers-minimal/pixel-layer.psd"
window=$(find_window '^Untitled\*$' 30) || fail "no window named 'Untitled*' within 30 s"
logged "imported a Photoshop file of 1 layers" 15 || { cat "$log"; fail "pixel-layer.psd was not imported as one layer"; }
find_active 'Untitled*' 10 >/dev/null || fail "the main window is not the active one: $(xdotool getwindowname "$(xdotool getactivewindow)")"
window_geometry "$window"
shoot_window "$window"
# The layer's cyan pixels fill most of its 29 x 29 box, fitted into the canvas.
read -r count _ <<<"$(colour_area "#00ffff" $(( win_width - panel_width )))"
[ "$count" -ge 20000 ] || fail "the canvas shows $count pixels of the layer's cyan"
echo "pixel layer: ok ($count pixels)"
stop "$app"
app=""

# A layered file with type and effects: the sheet while reading, then its list.
start "$data/layer_effects.psd"
window=$(find_window '^Untitled' 30) || fail "no main window"
sheet=$(find_active "$title" 30) || fail "no window named $title"
sleep 1
sheet=$(find_active "$title" 10) || fail "the conversion sheet went away by itself"
key Escape
gone "$sheet" 10 || fail "Escape did not close the conversion sheet"
sleep 0.5
grep -q "imported a Photoshop file" "$log" && fail "Escape imported the file"
xdotool search --onlyvisible --name "Import couldn’t finish" >/dev/null 2>&1 && fail "Escape showed an error alert"

# File ▸ Import Images… (the fourth item) and the same file again; Return imports it.
activate "$window"
import_file "$data/layer_effects.psd"
find_active "$title" 30 >/dev/null || fail "no conversion sheet the second time"
# The list replaces the busy line once the file is read; Return then presses Import.
end=$(( SECONDS + 30 * time_factor ))
until grep -q "Photoshop conversions listed" "$log" || grep -q "imported a Photoshop file" "$log"; do
  [ $SECONDS -lt $end ] || fail "the conversion list never showed"
  sleep 0.1
done
sleep 0.5
sheet=$(find_active "$title" 10) || fail "the listing sheet is not shown"
shoot_window "$sheet"
keep_shot sheet "${VELLANOR_GUI_KEEP:-$root/out}" >/dev/null
import_on_sheet "$title" "imported a Photoshop file of 12 layers" 15 \
  || { cat "$log"; fail "Return on the sheet imported nothing"; }
gone "$sheet" 10 || fail "the conversion sheet stayed open"

# The white Background layer fills the 800 x 640 canvas, fitted into the view at 5:4.
sleep 1
window_geometry "$window"
shoot_window "$window"
# Left of the tool rail's colour swatches, which are white as well.
read -r count left top right bottom <<<"$(colour_area "#ffffff" 60 $(( win_width - panel_width )))"
[ "$count" -ge 150000 ] || fail "the canvas shows $count white pixels of the Background layer"
ratio=$(( (right - left + 1) * 1000 / (bottom - top + 1) ))
[ $ratio -ge 1200 ] && [ $ratio -le 1300 ] || fail "the Background's area is $left,$top to $right,$bottom"
echo "layered import: ok ($count white pixels, $left,$top to $right,$bottom)"
stop "$app"
app=""

# A picture of (60, 100, 180) under a Levels layer taking input 20 and 220 to 0 and 255: the
# file's composite is that colour through the levels, printed by the writer.
composite=$("$python" -S "$gui_dir/make_levels_psd.py" "$root/levels.psd" 400 300 60 100 180 20 220) \
  || fail "could not write levels.psd"
start levels.psd
window=$(find_window '^Untitled' 30) || fail "no main window for levels.psd"
sheet=$(find_active "Open “levels.psd”?" 30) || fail "no conversion sheet for levels.psd"
logged "Photoshop conversions listed" 30 || fail "the adjustment's note was never listed"
sleep 0.5
import_on_sheet "Open “levels.psd”?" "imported a Photoshop file of 2 layers" 15 \
  || { cat "$log"; fail "levels.psd was not imported as two layers"; }
sleep 1
window_geometry "$window"
# Nine points over the middle of the canvas, where the fitted picture lies.
canvas_x=$(( (60 + win_width - panel_width) / 2 ))
canvas_y=$(( win_height / 2 ))
points=()
for dx in -150 0 150; do
  for dy in -100 0 100; do
    points+=("$(( win_x + canvas_x + dx )),$(( win_y + canvas_y + dy ))")
  done
done
wait_screen_pixels 10 "$composite" 2 "${points[@]}" \
  || fail "the canvas at $near is not the file's composite $composite: the Levels layer does not adjust it"
# The layers panel: the picture's thumbnail in its own colour, and above it the adjustment row,
# selected, its icon framed in the accent colour.
shoot_window "$window"
keep_shot levels "${VELLANOR_GUI_KEEP:-$root/out}" >/dev/null
read -r thumb thumb_left thumb_top thumb_right thumb_bottom \
  <<<"$(colour_area "#3c64b4" $(( win_width - panel_width )) "$win_width")"
[ "$thumb" -gt 0 ] || fail "the layers panel shows no thumbnail of the picture"
column_colours $(( (thumb_left + thumb_right) / 2 )) $(( thumb_top - 50 )) $(( thumb_top - 4 )) | grep -q "#0a84ff" \
  || fail "the layers panel shows no adjustment row above the picture"
echo "Levels layer: ok (the canvas shows $composite)"
stop "$app"
app=""

# A fill layer stored without pixels (an olive solid colour): the sheet says it becomes a plain
# layer, Return imports it, and the whole canvas shows the olive.
start "$data/unicode_pathname.psd"
window=$(find_window '^Untitled' 30) || fail "no main window for unicode_pathname.psd"
find_active "Open “unicode_pathname.psd”?" 30 >/dev/null || fail "no conversion sheet for the fill layer"
import_on_sheet "Open “unicode_pathname.psd”?" "imported a Photoshop file of 1 layers" 15 \
  || { cat "$log"; fail "unicode_pathname.psd was not imported"; }
activate "$window"
sleep 1
window_geometry "$window"
shoot_window "$window"
keep_shot fill "${VELLANOR_GUI_KEEP:-$root/out}" >/dev/null
read -r olive _ <<<"$(colour_area "#cccc99" $(( win_width - panel_width )))"
[ "$olive" -ge 20000 ] || fail "the canvas shows $olive pixels of the fill's olive"
echo "fill layer: ok ($olive olive pixels)"
stop "$app"
app=""

# A red type layer "A": the sheet lists its substitute font, if any; Return imports it.
start "$data/layers-minimal/type-layer.psd"
window=$(find_window '^Untitled' 30) || fail "no main window for type-layer.psd"
# The file may need no conversion on a machine without a substitute font: then no sheet is shown.
end=$(( SECONDS + 30 * time_factor ))
until grep -q "imported a Photoshop file of 1 layers" "$log"; do
  if grep -q "Photoshop conversions listed" "$log"; then
    sleep 0.5
    find_active "Open “type-layer.psd”?" 10 >/dev/null || fail "the type layer's conversion list is not shown"
    import_on_sheet "Open “type-layer.psd”?" "imported a Photoshop file of 1 layers" 15 \
      || { cat "$log"; fail "type-layer.psd was not imported"; }
  fi
  [ $SECONDS -lt $end ] || { cat "$log"; fail "type-layer.psd was not imported"; }
  sleep 0.1
done
activate "$window"
sleep 1
window_geometry "$window"
shoot_window "$window"
# Red in the file's colour (1, 0.00002, 0): the letter, drawn large on the 32 x 32 canvas.
read -r red left top right bottom <<<"$(colour_area "#ff0000" $(( win_width - panel_width )))"
[ "$red" -ge 500 ] || fail "the imported text shows $red red pixels"

# T and a click on the letter open it for editing; "B" typed over the whole text, Ctrl+Return.
# (The box is the canvas's width: a letter typed after the "A" would wrap out of sight.)
key t
sleep 0.3
click $(( win_x + (left + right) / 2 )) $(( win_y + (top + bottom) / 2 ))
sleep 0.5
key ctrl+a
type_text "B"
sleep 0.3
shoot_window "$window"
keep_shot typing "${VELLANOR_GUI_KEEP:-$root/out}" >/dev/null
key ctrl+Return
# The letter's shape changes: the red area moves by more than a stray edge would.
end=$(( SECONDS + 10 * time_factor ))
while :; do
  sleep 0.3
  shoot_window "$window"
  read -r red_after left2 top2 right2 bottom2 <<<"$(colour_area "#ff0000" $(( win_width - panel_width )))"
  difference=$(( red_after > red ? red_after - red : red - red_after ))
  [ "$red_after" -ge 500 ] && [ "$difference" -ge 1000 ] && break
  [ $SECONDS -lt $end ] || fail "retyping left $red_after red pixels on the canvas, $red before"
done
keep_shot retyped "${VELLANOR_GUI_KEEP:-$root/out}" >/dev/null
echo "retyped: $red red pixels before, $red_after after ($left2,$top2 to $right2,$bottom2)"

# Saved, the project keeps the layer as text holding "B".
key ctrl+s
dialog=$(find_active "Save Project" 10) || fail "Ctrl+S showed no save dialog"
activate "$dialog"
key ctrl+a
type_text "$root/out/Type.tavr"
key Return
find_window '^Type$' 20 >/dev/null || fail "the window is not named 'Type' after saving"
manifest="$root/out/Type.tavr/manifest.json"
[ -f "$manifest" ] || fail "no project was written"
"$python" -S - "$manifest" <<'PY' || fail "the saved manifest holds no text record of B"
import json, sys
layers = json.load(open(sys.argv[1]))["layers"]
texts = [layer["text"] for layer in layers if "text" in layer]
print("text records:", [text.get("content") for text in texts])
sys.exit(0 if any(text.get("content") == "B" for text in texts) else 1)
PY
echo "type layer: imported, retyped and saved as text"
passed
