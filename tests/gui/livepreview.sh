#!/usr/bin/env bash
# Levels and Hue/Saturation preview on the canvas before OK: with Preview on (as they open),
# Input white typed as 128 shows the brightened picture (#50f0ff) while the Levels window is still
# open, and Escape (Cancel) brings the picture's colour back. Hue/Saturation's Lightness typed as
# -60 darkens the canvas before OK; Escape restores it; the same value with OK gives the very
# colour the preview showed.
source "$(dirname "$0")/driver.sh"

start_on_picture_layer h
# The sheets float over the middle of the canvas: the picture is read near its left edge.
centre=$(at 8 50)

# Waits for the window $1 to close after the key $2.
closed_by() {
  local end=$(( SECONDS + 20 * time_factor ))
  while xdotool search --onlyvisible --name "$1" >/dev/null 2>&1; do
    [ $SECONDS -lt $end ] || fail "the $1 window stayed open after $2"
    sleep 0.2
  done
}
# Types $3 into the field at $1,$2 of the window $panel and leaves it with Tab.
type_into() {
  window_geometry "$panel"
  click $(( win_x + $1 )) $(( win_y + $2 ))
  key ctrl+a
  # xdotool would read a leading minus as an option of its own.
  [ "${3:0:1}" = "-" ] && key minus
  type_text "${3#-}"
  key Tab
}

activate "$window"
key ctrl+l
panel=$(find_window '^Levels$' 10) || fail "Ctrl+L showed no window named 'Levels'"
activate "$panel"
sleep 0.5
# Input white: the rightmost field of the row under the input handles.
type_into $(( 440 - 24 - 40 )) $(( 24 + 30 + 16 + 150 + 20 + 16 + 22 )) 128
wait_screen_pixels 20 "#50f0ff" 2 "$centre" || fail "with Levels open the canvas at $near is not the preview #50f0ff"
echo "Levels previews on the canvas"
activate "$panel"
key Escape
closed_by '^Levels$' Escape
wait_screen_pixels 10 "$colour" 1 "$centre" || fail "after Levels and Escape the canvas at $near is not $colour"
echo "Escape restored the picture"

activate "$window"
key ctrl+u
panel=$(find_window '^Hue/Saturation$' 10) || fail "Ctrl+U showed no window named 'Hue/Saturation'"
activate "$panel"
sleep 0.5
# Lightness: the third row's field.
type_into 404 148 -60
end=$(( SECONDS + 20 * time_factor ))
while :; do
  shoot_screen
  previewed=$(pixel ${centre/,/ })
  colours_near "$previewed" "$colour" 30 || break
  [ $SECONDS -lt $end ] || fail "with Hue/Saturation open the canvas stays $previewed"
  sleep 0.2
done
echo "Hue/Saturation previews $previewed on the canvas"
activate "$panel"
key Escape
closed_by '^Hue/Saturation$' Escape
wait_screen_pixels 10 "$colour" 1 "$centre" || fail "after Hue/Saturation and Escape the canvas at $near is not $colour"

activate "$window"
key ctrl+u
panel=$(find_window '^Hue/Saturation$' 10) || fail "Ctrl+U showed no window named 'Hue/Saturation' again"
activate "$panel"
sleep 0.5
type_into 404 148 -60
sleep 0.5
activate "$panel"
key Return
closed_by '^Hue/Saturation$' Return
wait_screen_pixels 20 "$previewed" 2 "$centre" || fail "OK gave $near, not the previewed $previewed"
echo "OK applied the previewed colour"
passed
