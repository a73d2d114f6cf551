#!/usr/bin/env bash
# An image adjustment from the Image menu: Image ▸ Black & White… opens the "Black & White" panel;
# Return is OK and turns the #2878c8 picture into the grey of its default weights, (104, 104, 104)
# within 2 on the canvas; Ctrl+Z brings the colour back.
source "$(dirname "$0")/driver.sh"

start_on_picture

# Alt+I opens the Image menu on Curves…; three Downs pass Levels… and Hue/Saturation… to
# Black & White….
key alt+i
sleep 0.5
key Down
key Down
key Down
key Return
panel=$(find_window '^Black & White$' 10) || fail "Image ▸ Black & White… opened no panel named 'Black & White'"
activate "$panel"
key Return
wait_screen_pixels 20 "#686868" 2 "$cx,$cy" "$(( left + 40 )),$(( top + 40 ))" || fail "after OK the canvas at $near is not grey 104"
echo "Black & White turned the picture grey"

activate "$window"
key ctrl+z
wait_screen_pixels 20 "$colour" 0 "$cx,$cy" || fail "after Ctrl+Z the canvas at $near is not $colour"
echo "Ctrl+Z brought the colour back"
passed
