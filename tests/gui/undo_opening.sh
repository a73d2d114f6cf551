#!/usr/bin/env bash
# Undoing the opening of a photo keeps its history. The program opens a photo of two halves,
# Ctrl+I inverts it and "Flip Canvas Horizontal" from the command palette mirrors it; three
# Ctrl+Z empty the tab (the new-canvas form shows) while the title keeps its unsaved mark and
# Edit ▸ Redo stays available; three Ctrl+Shift+Z bring back the flipped, inverted photo, and the
# exported PNG holds exactly its colours. The form never takes the keys meant for Redo.
source "$(dirname "$0")/driver.sh"

# 400 x 300: the left half the driver's blue, the right half a red.
left_colour="#2878c8" right_colour="#c83c28"
"$python" - "$root/photo.png" "$gui_dir" <<'PY' || fail "could not write photo.png"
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
end=$(( SECONDS + 20 ))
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

# Edit ▸ Undo / Redo are the menu's first two items: whether each is enabled, read from the
# brightest text in its row of the open menu (a disabled item's text is dim).
menu_states() {
  shoot_screen
  cp "$shot" "$root/closed.xwd"
  key alt+e
  sleep 0.6
  shoot_screen
  "$python" - "$root/closed.xwd" "$shot" "$gui_dir" <<'PY'
import sys
sys.path.insert(0, sys.argv[3])
import screenshot
w, h, before = screenshot.read(sys.argv[1])
_, _, after = screenshot.read(sys.argv[2])
# The open menu: the rows and columns that changed, below the menu bar.
changed_rows = []
box = [w, h, -1, -1]
for y in range(h):
    r0, g0, b0 = before(y)
    r1, g1, b1 = after(y)
    xs = [x for x in range(w) if r0[x] != r1[x] or g0[x] != g1[x] or b0[x] != b1[x]]
    if len(xs) > 40:
        box = [min(box[0], xs[0]), min(box[1], y), max(box[2], xs[-1]), max(box[3], y)]
left, top, right, bottom = box
if right < 0:
    print('none')
    sys.exit(0)
# Text rows: runs of rows with bright-ish pixels, top down; the first two are Undo and Redo.
def brightest(y):
    r, g, b = after(y, left, right + 1)
    return max(max(r[i], g[i], b[i]) for i in range(right + 1 - left))
rows, run = [], None
for y in range(top + 2, bottom - 1):
    lit = brightest(y) > 110
    if lit and run is None:
        run = [y, y]
    elif lit:
        run[1] = y
    elif run is not None:
        rows.append(run)
        run = None
    if len(rows) == 2:
        break
states = []
for y0, y1 in rows:
    peak = max(brightest(y) for y in range(y0, y1 + 1))
    states.append('on' if peak > 180 else 'off')
print(' '.join(states))
PY
  key Escape
  sleep 0.3
}
read -r undo_state redo_state <<<"$(menu_states)"
[ "$undo_state" = on ] || fail "before undoing, Edit ▸ Undo reads '$undo_state'"

key ctrl+z
wait_screen_pixels 10 "$left_inverted" 2 "$a" || fail "the first Ctrl+Z left $near"
key ctrl+z
wait_screen_pixels 10 "$left_colour" 2 "$a" || fail "the second Ctrl+Z left $near"
key ctrl+z
end=$(( SECONDS + 10 ))
until shoot_screen && ! pixels_near "$left_colour" 30 "$a" && ! pixels_near "$right_colour" 30 "$b"; do
  [ $SECONDS -lt $end ] || fail "the third Ctrl+Z left the photo on the canvas"
  sleep 0.2
done
grep -q "restored a history snapshot of 0 layers" "$log" || fail "the log tells of no empty document"
# The empty tab still holds work: the title keeps its unsaved mark.
xdotool search --onlyvisible --name '^Untitled\*$' >/dev/null 2>&1 \
  || fail "the window is named '$(xdotool getwindowname "$window")' with every step undone"
read -r undo_state redo_state <<<"$(menu_states)"
[ "$redo_state" = on ] || fail "with every step undone, Edit ▸ Redo reads '$redo_state' (Undo '$undo_state')"
[ "$undo_state" = off ] || fail "with every step undone, Edit ▸ Undo reads '$undo_state'"

key ctrl+shift+z
wait_screen_pixels 10 "$left_colour" 2 "$a" || fail "the first Ctrl+Shift+Z left $near"
key ctrl+shift+z
wait_screen_pixels 10 "$left_inverted" 2 "$a" || fail "the second Ctrl+Shift+Z left $near"
key ctrl+shift+z
wait_screen_pixels 10 "$right_inverted" 2 "$a" || fail "the third Ctrl+Shift+Z left $near"
pixels_near "$left_inverted" 2 "$b" || fail "after Redo the right half shows $near"

export_png "$root/out/back.png"
for point in "10 150 ${right_inverted}ff" "199 0 ${right_inverted}ff" "200 299 ${left_inverted}ff" "390 150 ${left_inverted}ff"; do
  read -r x y wanted <<<"$point"
  got=$("$python" "$gui_dir/pngfile.py" "$root/out/back.png" "$x" "$y") || fail "the exported PNG cannot be read"
  [ "$got" = "400x300 $wanted" ] || fail "the exported PNG at $x,$y is '$got', not '400x300 $wanted'"
done
echo "three undos emptied the tab, three redos brought the flipped, inverted photo back"
passed
