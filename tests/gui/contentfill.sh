#!/usr/bin/env bash
# Content-aware fill: a short black brush stroke across the picture, a marquee round it and
# Shift+Backspace open the "Content-Aware Fill" panel, which synthesises the fill on its own; once
# its OK is enabled, Return writes it, and the marquee shows the picture's colour again where the
# stroke was. Ctrl+Z brings the stroke back.
source "$(dirname "$0")/driver.sh"

start_on_picture_layer b d
stroke=("$(at 44 50)" "$(at 47 50)" "$(at 50 50)" "$(at 53 50)" "$(at 56 50)")
drag "${stroke[@]}"
move $(( win_x + win_width / 2 )) $(( win_y + win_height - 10 ))
wait_screen_pixels 5 "#000000" 40 "$(at 47 50)" "$(at 50 50)" "$(at 53 50)" \
  || fail "the brush left no black stroke: $near"

key m
drag "$(at 36 38)" "$(at 45 45)" "$(at 55 55)" "$(at 64 62)"
move $(( win_x + win_width / 2 )) $(( win_y + win_height - 10 ))
sleep 0.3
key shift+BackSpace
panel=$(find_window '^Content-Aware Fill$' 10) || fail "Shift+Backspace opened no panel named 'Content-Aware Fill'"
activate "$panel"
# OK is enabled once the fill is done; Return before that does nothing, so it is pressed until
# the panel goes.
end=$(( SECONDS + 30 * time_factor ))
while xdotool search --onlyvisible --name '^Content-Aware Fill$' >/dev/null 2>&1; do
  [ $SECONDS -lt $end ] || fail "the panel stayed open: the fill never finished"
  sleep 0.3
  activate "$panel"
  key Return
done
grep -q "a background render failed" "$log" && fail "the fill failed: $(tail -3 "$log")"

# Every point of the marquee's inside, the stroke's path included, shows the picture's colour.
inside=()
for x in 40 44 47 50 53 56 60; do
  for y in 42 46 50 54 58; do
    inside+=("$(at $x $y)")
  done
done
wait_screen_pixels 10 "$colour" 8 "${inside[@]}" || fail "the fill left the stroke in the marquee: $near"
echo "the fill replaced the stroke"

activate "$window"
key ctrl+z
wait_screen_pixels 10 "#000000" 40 "$(at 47 50)" "$(at 50 50)" "$(at 53 50)" \
  || fail "Ctrl+Z did not bring the stroke back: $near"
echo "Ctrl+Z brought the stroke back"
passed
