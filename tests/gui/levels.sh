#!/usr/bin/env bash
# Levels and Hue/Saturation on the picture's layer: Ctrl+L shows the "Levels" window with the
# grey bars of the picture's histogram; Return there closes it and the canvas keeps the picture's
# colour (no change made, nothing applied). Ctrl+U shows "Hue/Saturation" and Escape closes it,
# again with the canvas unchanged. Then Levels again: input white typed as 128 and Return applies
# the level (the canvas previews it first), and the canvas shows the brightened colour.
source "$(dirname "$0")/driver.sh"

start_on_picture_layer h
centre=$(at 50 50)

# Waits for the window $1 to close after the key $2.
closed_by() {
  local end=$(( SECONDS + 20 * time_factor ))
  while xdotool search --onlyvisible --name "$1" >/dev/null 2>&1; do
    [ $SECONDS -lt $end ] || fail "the $1 window stayed open after $2"
    sleep 0.2
  done
}

activate "$window"
key ctrl+l
panel=$(find_window '^Levels$' 10) || fail "Ctrl+L showed no window named 'Levels'"
window_geometry "$panel"
# The histogram's bars of the one-colour picture: a column of (142, 142, 147) in the histogram.
end=$(( SECONDS + 20 * time_factor ))
until shoot_window "$panel" && [ "$(colour_area "#8e8e93" | cut -d' ' -f1)" -gt 20 ]; do
  [ $SECONDS -lt $end ] || fail "the Levels window shows no histogram bars in #8e8e93"
  sleep 0.3
done
echo "Levels shows the histogram"
activate "$panel"
key Return
closed_by '^Levels$' Return
activate "$window"
wait_screen_pixels 10 "$colour" 1 "$centre" || fail "after Levels and Return the canvas at $near is not $colour"

key ctrl+u
panel=$(find_window '^Hue/Saturation$' 10) || fail "Ctrl+U showed no window named 'Hue/Saturation'"
activate "$panel"
key Escape
closed_by '^Hue/Saturation$' Escape
activate "$window"
wait_screen_pixels 10 "$colour" 1 "$centre" || fail "after Hue/Saturation and Escape the canvas at $near is not $colour"
echo "Return and Escape closed the sheets with the canvas unchanged"

# Input white 128 doubles every channel: #2878c8 becomes #50f0ff.
key ctrl+l
panel=$(find_window '^Levels$' 10) || fail "Ctrl+L showed no window named 'Levels' the second time"
activate "$panel"
sleep 0.5
# The three input fields sit in the row under the input handles; Input white is the rightmost.
window_geometry "$panel"
shoot_window "$panel"
field_y=$(( 24 + 30 + 16 + 150 + 20 + 16 + 22 ))
click $(( win_x + 440 - 24 - 40 )) $(( win_y + field_y ))
key ctrl+a
type_text "128"
key Tab
# The live preview shows the new level on the canvas before anything is applied (left of the
# sheet, which covers the centre).
wait_screen_pixels 20 "#50f0ff" 2 "$(at 10 50)" || fail "the Levels preview of Input white 128 is not on the canvas at $near"
echo "the Levels preview shows #50f0ff"
key Return
closed_by '^Levels$' Return
activate "$window"
wait_screen_pixels 20 "#50f0ff" 2 "$centre" || fail "after Input white 128 the canvas at $near is not #50f0ff"
echo "Levels applied: the canvas shows #50f0ff"
passed
