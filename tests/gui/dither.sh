#!/usr/bin/env bash
# Filter ▸ Dither… through Search Commands, then OK: at Actual Pixels the picture's 400 x 300
# area on the canvas holds only black and white, none of the picture's colour is left, and
# Ctrl+Z brings the colour back.
source "$(dirname "$0")/driver.sh"

# The Hand tool (H) shows the picture without the Move tool's frame.
start_on_picture_layer h
activate "$window"
key ctrl+1
sleep 0.5
end=$(( SECONDS + 20 * time_factor ))
while :; do
  shoot_screen
  read -r count left top right bottom <<<"$(colour_area "$colour" "$win_x" "$canvas_end")"
  [ "$count" -ge 118000 ] && [ $(( right - left + 1 )) -le 401 ] && break
  [ $SECONDS -lt $end ] || fail "at Actual Pixels the canvas shows $count pixels of the picture's colour in $left,$top-$right,$bottom"
  sleep 0.2
done
before=$count
# The picture's own pixels: its box less the one-pixel rim the canvas edge may blend.
left=$(( left + 1 )) top=$(( top + 1 )) right=$(( right - 1 )) bottom=$(( bottom - 1 ))

open_palette
type_text "dither"
sleep 0.3
key Return
panel=$(find_window '^Dither$' 10) || fail "Filter ▸ Dither… opened no panel named 'Dither'"
activate "$panel"
key Return
wait_closed '^Dither$' 30 "Return on the Dither panel"

activate "$window"
end=$(( SECONDS + 30 * time_factor ))
while :; do
  shoot_screen
  read -r count _ <<<"$(colour_area "$colour" "$win_x" "$canvas_end")"
  [ "$count" -eq 0 ] && break
  [ $SECONDS -lt $end ] || fail "after Dither the canvas still shows $count pixels of the picture's colour"
  sleep 0.2
done
# Every fifth row of the picture's area: black and white only. At Actual Pixels the canvas puts
# the picture's pixels on whole screen pixels, so no blend of neighbours shows.
blacks=0
whites=0
for (( y = top; y <= bottom; y += 5 )); do
  for c in $(row_colours "$y" "$left" $(( right + 1 ))); do
    case "$c" in
      "#000000") blacks=$(( blacks + 1 )) ;;
      "#ffffff") whites=$(( whites + 1 )) ;;
      *) fail "the dithered picture shows $c at row $y" ;;
    esac
  done
done
[ "$blacks" -gt 0 ] && [ "$whites" -gt 0 ] || fail "the dithered picture has $blacks black and $whites white pixels"
echo "Dither applied: $blacks black and $whites white pixels in the rows checked"

key ctrl+z
end=$(( SECONDS + 20 * time_factor ))
while :; do
  shoot_screen
  read -r count _ <<<"$(colour_area "$colour" "$win_x" "$canvas_end")"
  [ "$count" -eq "$before" ] && break
  [ $SECONDS -lt $end ] || fail "after Ctrl+Z the canvas shows $count pixels of the picture's colour, not $before"
  sleep 0.2
done
echo "Ctrl+Z brought the picture's colour back"
passed
