#!/usr/bin/env bash
# A picture with a colour profile of its own opens in sRGB: a PNG of grey 128 in a linear-light
# profile (sRGB's primaries, gamma 1) shows on the canvas as sRGB's grey 188 (#bcbcbc), not as
# the 128 it stores.
source "$(dirname "$0")/driver.sh"

"$python" -S "$gui_dir/make_profiled_png.py" "$root/linear.png" 400 300 "#808080" 1.0 || fail "could not write linear.png"
start linear.png
window=$(find_window '^Untitled\*$' 30) || fail "no window named 'Untitled*' within 30 s"

window_geometry "$window"
end=$(( SECONDS + 15 * time_factor ))
while :; do
  shoot_window "$window"
  read -r count _ <<<"$(colour_area "#bcbcbc" $(( win_width - panel_width )))"
  [ "$count" -ge 120000 ] && break
  [ $SECONDS -lt $end ] || fail "the canvas shows $count pixels of the converted grey #bcbcbc"
  sleep 0.2
done
read -r stored _ <<<"$(colour_area "#808080" $(( win_width - panel_width )))"
[ "$stored" -lt 1000 ] || fail "the canvas shows $stored pixels of the stored, unconverted grey"
echo "profiled picture: $count pixels of #bcbcbc"
passed
