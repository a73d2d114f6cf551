#!/usr/bin/env bash
# Clicks in the tool's bar above the canvas leave the keys with the canvas: with the Brush, a click
# on the bar's empty part, then M picks the Marquee; the same after a click on the "Size" label;
# with Move, after a click on the W/H link button, B picks the brush; after Escape in the picker
# of the bar's colour swatch, M picks the Marquee. While text is typed on the picture, a click on
# the Type bar's empty part leaves the typing going: the letters typed next join the text.
source "$(dirname "$0")/driver.sh"

start_on_picture
learn_rail
marquee_top=$(( move_top + pitch ))
bar_y=$(( win_y + 81 ))

# 1. The Brush bar's empty part, right of its last control.
click $(( win_x + win_width - 24 )) "$bar_y"
key m
expect_checked "$marquee_top" "M after a click on the Brush bar's empty part did not pick the Marquee"
echo "Brush bar, empty part: M picked the Marquee"

# 2. The Brush bar's "Size" label.
key b
expect_checked "$brush_top" "B on the canvas did not pick the brush"
click $(( win_x + 205 )) "$bar_y"
key m
expect_checked "$marquee_top" "M after a click on the Brush bar's Size label did not pick the Marquee"
echo "Brush bar, Size label: M picked the Marquee"

# 3. The Move bar's W/H link button.
key v
expect_checked "$move_top" "V on the canvas did not pick the Move tool"
click $(( win_x + 751 )) "$bar_y"
key b
expect_checked "$brush_top" "B after a click on the Move bar's link button did not pick the brush"
echo "Move bar, link button: B picked the brush"

# 4. The Brush bar's colour swatch: its picker, Escape, then M.
click $(( win_x + 1128 )) "$bar_y"
find_active "Color Picker (Foreground Color)" 10 >/dev/null || fail "a click on the Brush bar's swatch opened no colour picker"
key Escape
wait_closed "^Color Picker" 5 "Escape"
back_in 'Untitled*' "Escape in the colour picker"
key m
expect_checked "$marquee_top" "M after Escape in the Brush bar's colour picker did not pick the Marquee"
echo "Brush bar, colour picker and Escape: M picked the Marquee"

# 5. Text typed on the picture, a click on the Type bar's empty part, then more text.
key t
sleep 0.3
picture_box
type_on_picture $(( (right - left) / 4 ))
sleep 0.3
ink
typed=$black
click $(( win_x + 950 )) "$bar_y"
sleep 0.3
type_text "cd"
end=$(( SECONDS + 5 * time_factor ))
until ink && [ "$black" -gt $(( typed * 3 / 2 )) ]; do
  [ $SECONDS -lt $end ] || fail "letters typed after a click on the Type bar's empty part did not join the text ($black black pixels, $typed before)"
  sleep 0.2
done
echo "Type bar, empty part: the typing went on ($typed, then $black black pixels)"
passed
