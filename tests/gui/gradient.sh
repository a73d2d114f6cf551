#!/usr/bin/env bash
# The gradient tool: with the picture's layer clicked, G picks the tool and D the default colours
# (black to transparent); a drag left to right across the picture previews the gradient, Return
# applies it (the left end black, the right end still the picture's colour) and Ctrl+Z takes it
# back. A second drag dropped with Escape leaves the picture as it was. A third lands when a new
# canvas's tab comes to the front, so that it is there to undo on coming back.
source "$(dirname "$0")/driver.sh"

start_on_picture_layer g d

place_gradient
dark=("${gradient_dark[@]}")
light=("${gradient_light[@]}")
pixels_near "$colour" 4 "${light[@]}" || fail "the preview painted past the end of the line: $near"
key Return
sleep 1
wait_screen_pixels 5 "#000000" 12 "${dark[@]}" || fail "Return lost the gradient: $near"
pixels_near "$colour" 4 "${light[@]}" || fail "the applied gradient reaches past its end: $near"

key ctrl+z
wait_screen_pixels 5 "$colour" 4 "${dark[@]}" || fail "Ctrl+Z left the gradient: $near"

place_gradient
key Escape
wait_screen_pixels 5 "$colour" 4 "${dark[@]}" || fail "Escape left the gradient: $near"
echo "gradient, apply, undo and cancel: ok"

# Another tab brought to the front (the new canvas of Ctrl+N) lands the gradient being placed in
# the picture's tab: back there it shows, Escape no longer drops it and Ctrl+Z takes it back.
place_gradient
key ctrl+n
find_window '^Untitled 2' 20 >/dev/null || fail "Ctrl+N brought no new tab to the front"
# The first tab's button, left in the tab strip just after the new-canvas button.
click $(( win_x + 70 )) $(( win_y + 39 ))
find_window '^Untitled\*$' 20 >/dev/null || fail "the picture's tab did not come back to the front"
move $(( win_x + win_width / 2 )) $(( win_y + win_height - 10 ))
wait_screen_pixels 5 "#000000" 12 "${dark[@]}" || fail "the gradient went with its tab: $near"
key Escape
sleep 1
wait_screen_pixels 5 "#000000" 12 "${dark[@]}" || fail "Escape dropped the gradient: it had not landed: $near"
key ctrl+z
wait_screen_pixels 5 "$colour" 4 "${dark[@]}" || fail "Ctrl+Z left the gradient: $near"
echo "gradient landed on leaving its tab: ok"
passed
