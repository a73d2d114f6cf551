#!/usr/bin/env bash
# A filter from the Filter menu: Filter ▸ Gaussian Blur… opens the "Gaussian Blur" panel; a radius
# typed into its field and Return apply the blur, which softens the picture's edges on the
# canvas; Ctrl+Z brings the sharp picture back. Escape closes a second panel and leaves the
# picture as it was.
source "$(dirname "$0")/driver.sh"

start_with_picture
activate "$window"
window_geometry "$window"
canvas_start=$win_x
canvas_end=$(( win_x + win_width - panel_width ))
# The count of pixels of the picture's own colour on the canvas, from a new screenshot.
count_now() {
  shoot_screen
  read -r count _ <<<"$(colour_area "$colour" "$canvas_start" "$canvas_end")"
}
count_now
before=$count
[ "$before" -ge 120000 ] || fail "the canvas shows $before pixels of the picture's colour"

# Filter ▸ Gaussian Blur… through Search Commands (once a filter has run, the Filter menu's first
# item is Last Filter); sets $panel.
open_panel() {
  open_palette
  type_text "gaussian blur"
  sleep 0.3
  key Return
  panel=$(find_window '^Gaussian Blur$' 10) || fail "Filter ▸ Gaussian Blur… opened no panel named 'Gaussian Blur'"
  activate "$panel"
}
# Waits for the panel to close after the key $1.
closed_by() {
  local end=$(( SECONDS + 20 * time_factor ))
  while xdotool search --onlyvisible --name '^Gaussian Blur$' >/dev/null 2>&1; do
    [ $SECONDS -lt $end ] || fail "the panel stayed open after $1"
    sleep 0.2
  done
}

open_panel
# The radius field is at the right end of the sheet's first row; Return commits the typed value
# and is OK.
window_geometry "$panel"
click $(( win_x + 310 )) $(( win_y + 34 ))
key ctrl+a
type_text "24"
key Return
closed_by Return
wait_count_below $(( before * 9 / 10 )) "no blur after Return (the picture showed $before pixels of its colour)"
blurred=$count
echo "Gaussian Blur applied: $before pixels of the picture's colour became $blurred"

activate "$window"
key ctrl+z
wait_count_back Ctrl+Z
echo "Ctrl+Z restored the sharp picture"

# Escape closes a second panel without a change.
open_panel
key Escape
closed_by Escape
sleep 0.5
count_now
[ "$count" -eq "$before" ] || fail "after Escape the canvas shows $count pixels of the picture's colour, not $before"
echo "Escape cancelled the filter"

# Zoomed out until the picture shows at a quarter of its size (about 100 x 75 pixels of its colour).
activate "$window"
for _ in 1 2 3 4 5 6 7 8; do
  count_now
  [ "$count" -le 8000 ] && break
  key ctrl+minus
  sleep 0.3
done
count_now
[ "$count" -le 8000 ] && [ "$count" -ge 6000 ] || fail "zoomed out, the canvas shows $count pixels of the picture's colour, not about 100 x 75"
small=$count
window_geometry "$window"
open_panel
# The panel is moved off the picture, which lies at the canvas's centre.
xdotool windowmove --sync "$panel" $(( canvas_start + 40 )) $(( win_y + win_height - 220 )) >/dev/null 2>&1
sleep 0.3
window_geometry "$panel"
# The radius slider runs along the sheet's first row, left of the field; its handle starts near
# x = 150 (radius 1) and is dragged a third of the way on.
drag "$(( win_x + 150 )),$(( win_y + 34 ))" "$(( win_x + 170 )),$(( win_y + 34 ))" \
     "$(( win_x + 190 )),$(( win_y + 34 ))" "$(( win_x + 215 )),$(( win_y + 34 ))"
window_geometry "$window"
wait_count_below $(( small * 8 / 10 )) "no blur preview while the sheet is open (the picture showed $small pixels of its colour)"
previewed=$count
echo "the radius drag previews the blur on the canvas before OK: $small pixels of the picture's colour became $previewed"
activate "$panel"
key Return
closed_by Return
wait_count_below $(( small * 8 / 10 )) "no blur after OK (the picture showed $small pixels of its colour)"
echo "OK kept the blur: $count pixels of the picture's colour"
passed
