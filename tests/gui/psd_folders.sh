#!/usr/bin/env bash
# Photoshop folders and blending drawn as the file draws them, or told before anything is
# imported: a Normal folder at half opacity whose two layers are stored over the whole canvas,
# clear around boxes that do not overlap, opens at once without a sheet and shows the file's
# composite; the same layers overlapping in a pass-through folder at half opacity, and a layer
# whose Blend If hides it, each list one note on the sheet, and Return there imports them.
source "$(dirname "$0")/driver.sh"

read -r left _ right <<<"$("$python" -S "$gui_dir/make_folder_psd.py" "$root/apart.psd" 400 300 norm 128 apart)"
[ -n "$right" ] || fail "could not write apart.psd"
"$python" -S "$gui_dir/make_folder_psd.py" "$root/faded.psd" 400 300 pass 128 overlap >/dev/null \
  || fail "could not write faded.psd"
"$python" -S "$gui_dir/make_folder_psd.py" "$root/blendif.psd" 400 300 pass 255 apart blendif >/dev/null \
  || fail "could not write blendif.psd"

start "$root/apart.psd"
window=$(find_window '^Untitled' 30) || fail "no main window"
logged "imported a Photoshop file of 4 layers" 30 || { cat "$log"; fail "apart.psd was not imported"; }
grep -q "Photoshop conversions listed" "$log" && fail "apart.psd listed conversions: its picture needs none"
sleep 1
window_geometry "$window"
# The fitted canvas lies in the middle of the view: its left half shows Left at half over the
# background, its right half Right.
canvas_x=$(( win_x + (60 + win_width - panel_width) / 2 ))
canvas_y=$(( win_y + win_height / 2 ))
wait_screen_pixels 10 "$left" 2 "$(( canvas_x - 100 )),$(( canvas_y - 50 ))" "$(( canvas_x - 100 )),$(( canvas_y + 50 ))" \
  || fail "the left half at $near is not the file's composite $left"
wait_screen_pixels 10 "$right" 2 "$(( canvas_x + 100 )),$(( canvas_y - 50 ))" "$(( canvas_x + 100 )),$(( canvas_y + 50 ))" \
  || fail "the right half at $near is not the file's composite $right"
keep_shot apart "${VELLANOR_GUI_KEEP:-$root/out}" >/dev/null
echo "Normal folder, boxes apart: ok (no sheet, $left and $right)"
stop "$app"
app=""

for file in faded blendif; do
  start "$root/$file.psd"
  window=$(find_window '^Untitled' 30) || fail "no main window for $file.psd"
  find_active "Open “$file.psd”?" 30 >/dev/null || fail "no conversion sheet for $file.psd"
  logged "Photoshop conversions listed: 1" 30 || { cat "$log"; fail "$file.psd did not list its one note"; }
  sleep 0.5
  sheet=$(find_active "Open “$file.psd”?" 10) || fail "the listing sheet of $file.psd is not shown"
  shoot_window "$sheet"
  keep_shot "$file-sheet" "${VELLANOR_GUI_KEEP:-$root/out}" >/dev/null
  import_on_sheet "Open “$file.psd”?" "imported a Photoshop file of 4 layers" 15 \
    || { cat "$log"; fail "Return on the sheet of $file.psd imported nothing"; }
  echo "$file: ok (one note listed, then imported)"
  stop "$app"
  app=""
done
passed
