#!/usr/bin/env bash
# Adjustment layers from the menu bar, by keyboard: Layer ▸ New Adjustment Layer ▸ Invert turns
# the #2878c8 picture into (215, 135, 55) on the canvas and opens no panel; Ctrl+Z brings the
# colour back. Then Layer ▸ New Adjustment Layer ▸ Levels… opens the "Levels" panel; Escape
# cancels it and the picture keeps its colour.
source "$(dirname "$0")/driver.sh"

start_on_picture

# Alt+L opens the Layer menu on New Adjustment Layer; Right opens it on Hue/Saturation…, and
# Invert is the tenth item.
key alt+l
sleep 0.5
key Right
sleep 0.3
key Down Down Down Down Down Down Down Down Down
key Return
wait_screen_pixels 20 "#d78737" 1 "$cx,$cy" "$(( left + 20 )),$(( top + 20 ))" \
  || fail "after adding an Invert layer the canvas at $near is not #d78737"
sleep 1
[ "$(xdotool getactivewindow)" = "$window" ] || fail "adding an Invert layer took the focus from the window"
find_window '^Invert$' 1 >/dev/null && fail "adding an Invert layer opened a panel"
echo "the Invert layer inverts the picture, with no panel"

activate "$window"
key ctrl+z
wait_screen_pixels 20 "$colour" 0 "$cx,$cy" || fail "after Ctrl+Z the canvas at $near is not $colour"
echo "Ctrl+Z took the Invert layer back"

# Levels… is the second item; its editor opens on what lies below the new layer.
activate "$window"
key alt+l
sleep 0.5
key Right
sleep 0.3
key Down
key Return
panel=$(find_window '^Levels$' 20) || fail "Layer ▸ New Adjustment Layer ▸ Levels… opened no 'Levels' panel"
activate "$panel"
key Escape
wait_screen_pixels 20 "$colour" 0 "$cx,$cy" || fail "after cancelling Levels the canvas at $near is not $colour"
echo "the Levels layer's panel opened and closed"
passed
