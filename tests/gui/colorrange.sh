#!/usr/bin/env bash
# The selection tools' bar and Color Range: M shows the marquee's bar, whose kind buttons fill the
# header strip beyond the title; Select ▸ Color Range… (through Search Commands) opens the
# "Color Range" panel with a black preview; a click on the one-coloured picture turns the preview
# white; Escape closes the panel.
source "$(dirname "$0")/driver.sh"

start_on_picture_layer m

# The header strip above the canvas (below the menu bar and the tab row): the marquee's bar has
# controls well right of its title.
header_y=$(( win_y + 81 ))
marks=$("$python" -S - "$shot" "$gui_dir" "$win_x" "$header_y" <<'PY'
import sys
sys.path.insert(0, sys.argv[2])
import screenshot
width, height, channels = screenshot.read(sys.argv[1])
x0, y = int(sys.argv[3]), int(sys.argv[4])
seen = set()
for dy in range(-8, 9):
    row = channels(y + dy, x0 + 150, x0 + 700)
    for i in range(len(row[0])):
        if max(plane[i] for plane in row) > 150:
            seen.add(i // 40)
print(len(seen))
PY
)
[ "$marks" -ge 4 ] || fail "the header strip shows no controls right of the title with the marquee ($marks)"

open_palette
type_text "color range"
sleep 0.3
key Return
panel=$(find_window '^Color Range$' 10) || fail "Select ▸ Color Range… opened no panel named 'Color Range'"
window_geometry "$panel"
panel_x=$win_x panel_y=$win_y panel_w=$win_width
# The preview: centred horizontally, below the sample buttons.
preview_x=$(( panel_w / 2 )) preview_y=$(( 24 + 20 + 16 + 40 ))
shoot_window "$panel"
dark=$(pixel $preview_x $preview_y)
[ "$dark" = "#000000" ] || fail "the preview before a click is $dark, not black"

# Left of the panel, which opens over the middle of the canvas.
IFS=, read -r cx cy <<<"$(at 8 50)"
click "$cx" "$cy"
end=$(( SECONDS + 10 * time_factor ))
while :; do
  shoot_window "$panel"
  [ "$(pixel $preview_x $preview_y)" = "#ffffff" ] && break
  [ $SECONDS -lt $end ] || fail "after a click on the picture the preview is $(pixel $preview_x $preview_y), not white"
  sleep 0.2
done
activate "$panel"
key Escape
end=$(( SECONDS + 10 * time_factor ))
while xdotool search --onlyvisible --name '^Color Range$' >/dev/null 2>&1; do
  [ $SECONDS -lt $end ] || fail "Escape left the Color Range panel open"
  sleep 0.2
done
echo "selection bar and Color Range: ok"
passed
