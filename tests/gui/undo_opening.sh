#!/usr/bin/env bash
# Undoing the opening of a photo keeps its history. The program opens a photo of two halves,
# Ctrl+I inverts it and "Flip Canvas Horizontal" from the command palette mirrors it; three
# Ctrl+Z empty the tab (the new-canvas form shows) while the title keeps its unsaved mark; Edit ▸
# Redo, the Edit menu's first available item, and two Ctrl+Shift+Z bring back the flipped,
# inverted photo, and the exported PNG holds exactly its colours. The form never takes the keys
# meant for Redo.
source "$(dirname "$0")/driver.sh"

# 400 x 300: the left half the driver's blue, the right half a red.
left_colour="#2878c8" right_colour="#c83c28"
"$python" -S - "$root/photo.png" "$gui_dir" <<'PY' || fail "could not write photo.png"
import sys
sys.path.insert(0, sys.argv[2])
import screenshot
row = bytes((0x28, 0x78, 0xc8)) * 200 + bytes((0xc8, 0x3c, 0x28)) * 200
screenshot.write_png(sys.argv[1], 400, 300, [row] * 300)
PY
# Inverted, each half; flipped, the inverted red comes first.
left_inverted="#d78737" right_inverted="#37c3d7"

start photo.png
window=$(find_window '^Untitled\*$' 30) || fail "no window named 'Untitled*' within 30 s"
activate "$window"
window_geometry "$window"
canvas_end=$(( win_x + win_width - panel_width ))
end=$(( SECONDS + 20 * time_factor ))
until shoot_screen && read -r count left top right bottom <<<"$(colour_area "$left_colour" "$win_x" "$canvas_end")" \
      && [ "$count" -ge 50000 ]; do
  [ $SECONDS -lt $end ] || fail "the canvas does not show the photo's left half"
  sleep 0.2
done
# The photo's halves: the blue one found above is the left 200 columns.
right=$(( left + (right - left + 1) * 2 - 1 ))
a="$(( left + (right - left) / 4 )),$(( (top + bottom) / 2 ))"
b="$(( left + (right - left) * 3 / 4 )),$(( (top + bottom) / 2 ))"
pixels_near "$right_colour" 2 "$b" || fail "the photo's right half shows $near"

key ctrl+i
wait_screen_pixels 10 "$left_inverted" 2 "$a" || fail "Ctrl+I left $near"
open_palette
type_text "Flip Canvas Horizontal"
key Return
wait_screen_pixels 10 "$right_inverted" 2 "$a" || fail "the palette's Flip Canvas Horizontal left $near"
pixels_near "$left_inverted" 2 "$b" || fail "after the flip the right half shows $near"

key ctrl+z
wait_screen_pixels 10 "$left_inverted" 2 "$a" || fail "the first Ctrl+Z left $near"
key ctrl+z
wait_screen_pixels 10 "$left_colour" 2 "$a" || fail "the second Ctrl+Z left $near"
key ctrl+z
end=$(( SECONDS + 10 * time_factor ))
until shoot_screen && ! pixels_near "$left_colour" 30 "$a" && ! pixels_near "$right_colour" 30 "$b"; do
  [ $SECONDS -lt $end ] || fail "the third Ctrl+Z left the photo on the canvas"
  sleep 0.2
done
grep -q "restored a history snapshot of 0 layers" "$log" || fail "the log tells of no empty document"
# The empty tab still holds work: the title keeps its unsaved mark.
xdotool search --onlyvisible --name '^Untitled\*$' >/dev/null 2>&1 \
  || fail "the window is named '$(xdotool getwindowname "$window")' with every step undone"
# Edit opened from the keyboard highlights its first available item: Undo is not, Redo is, so
# Return redoes the opening.
key alt+e
sleep 0.5
key Return
wait_screen_pixels 10 "$left_colour" 2 "$a" || fail "Edit ▸ Redo, the menu's first available item, left $near"
key ctrl+shift+z
wait_screen_pixels 10 "$left_inverted" 2 "$a" || fail "Ctrl+Shift+Z after the menu's Redo left $near"
key ctrl+shift+z
wait_screen_pixels 10 "$right_inverted" 2 "$a" || fail "the last Ctrl+Shift+Z left $near"
pixels_near "$left_inverted" 2 "$b" || fail "after Redo the right half shows $near"

export_png "$root/out/back.png"
for point in "10 150 ${right_inverted}ff" "199 0 ${right_inverted}ff" "200 299 ${left_inverted}ff" "390 150 ${left_inverted}ff"; do
  read -r x y wanted <<<"$point"
  got=$("$python" -S "$gui_dir/pngfile.py" "$root/out/back.png" "$x" "$y") || fail "the exported PNG cannot be read"
  [ "$got" = "400x300 $wanted" ] || fail "the exported PNG at $x,$y is '$got', not '400x300 $wanted'"
done
echo "three undos emptied the tab, three redos brought the flipped, inverted photo back"
passed
