#!/usr/bin/env bash
# Opening a large PNG: the picture shows on the canvas (first as a quick stand-in while its
# reduced copies are made in the background) and the window keeps answering keys meanwhile:
# Ctrl+F opens the command palette and Escape closes it, and the picture is still there after.
source "$(dirname "$0")/driver.sh"

fixture_png large.png 9000 6000 "$colour"
start large.png
window=$(find_window '^Untitled\*$' 60) || fail "no window named 'Untitled*' within 60 s"

# The picture shows on the canvas, left of the layers panel.
window_geometry "$window"
end=$(( SECONDS + 60 * time_factor ))
while :; do
  shoot_screen
  read -r count _ <<<"$(colour_area "$colour" "$win_x" $(( win_x + win_width - panel_width )))"
  [ "$count" -ge 60000 ] && break
  [ $SECONDS -lt $end ] || fail "the large picture does not show on the canvas ($count pixels)"
  sleep 0.2
done

# The window answers at once, while the copies for the zoomed-out view may still be in the making.
activate "$window"
open_palette
key Escape
sleep 0.5
shoot_screen
read -r count _ <<<"$(colour_area "$colour" "$win_x" $(( win_x + win_width - panel_width )))"
[ "$count" -ge 60000 ] || fail "the picture is gone from the canvas after the palette ($count pixels)"
echo "large png: ok"
passed
