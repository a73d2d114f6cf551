#!/usr/bin/env bash
# Live painting: with the brush (B, default colours D), a zigzag shows black along its path while
# the button is still held, before the release; the brush outline follows the pointer; the
# eyedropper picked on the tool rail and clicked on the picture takes its blue into the
# foreground colour, and a brush stroke across the black path then paints the crossing blue.
source "$(dirname "$0")/driver.sh"

start_on_picture
read -r thumb thumb_left thumb_top thumb_right thumb_bottom \
  <<<"$(colour_area "$colour" "$canvas_end" $(( win_x + win_width )))"
[ "$thumb" -gt 0 ] || fail "the layers panel shows no thumbnail of the picture"
click $(( (thumb_left + thumb_right) / 2 )) $(( (thumb_top + thumb_bottom) / 2 ))
key b d

# A point of the picture as X,Y on the screen, $1 and $2 percent of its width and height.
at() {
  echo "$(( left + (right - left) * $1 / 100 )),$(( top + (bottom - top) * $2 / 100 ))"
}
# Moves the held pointer from corner to corner of a zigzag in small steps; $path collects the
# corners and the middles of the lines between them.
path=()
zigzag_to() {
  local cx=$1 cy=$2 px py step
  IFS=, read -r px py <<<"$last_corner"
  for step in 1 2 3 4 5 6; do
    IFS=, read -r x y <<<"$(at $(( px + (cx - px) * step / 6 )) $(( py + (cy - py) * step / 6 )))"
    xdotool mousemove "$x" "$y"
    sleep 0.03
  done
  path+=("$(at $(( (px + cx) / 2 )) $(( (py + cy) / 2 )))" "$(at "$cx" "$cy")")
  last_corner="$cx,$cy"
}

last_corner="15,30"
IFS=, read -r x y <<<"$(at 15 30)"
xdotool mousemove "$x" "$y" mousedown 1
path+=("$(at 15 30)")
zigzag_to 30 50
zigzag_to 45 30
# Mid-zigzag, the button still down: the paint so far is on the screen.
wait_screen_pixels 5 "#000000" 40 "${path[@]}" \
  || { xdotool mouseup 1; fail "before the release the screen shows no paint along the path: $near"; }
pixels_near "$colour" 4 "$(at 80 30)" "$(at 30 80)" \
  || { xdotool mouseup 1; fail "before the release the brush shows paint away from its path: $near"; }
zigzag_to 60 50
zigzag_to 75 30
xdotool mouseup 1
move $(( win_x + win_width / 2 )) $(( win_y + win_height - 10 ))
wait_screen_pixels 5 "#000000" 40 "${path[@]}" || fail "after the release the path is not black: $near"

# The brush outline: a circle of the brush's diameter (40 picture pixels) round the pointer, the
# picture left alone inside it.
IFS=, read -r ox oy <<<"$(at 50 75)"
move "$ox" "$oy"
radius=$(( (right - left + 1) * 40 / 400 / 2 ))
outline_seen=""
for attempt in 1 2 3 4 5 6 7 8 9 10; do
  shoot_screen
  ring=""
  for dx in -1 0 1; do
    p=$(pixel $(( ox + radius + dx )) "$oy")
    colours_near "$p" "$colour" 12 || ring=$p
  done
  if [ -n "$ring" ]; then outline_seen=$ring; break; fi
  sleep 0.2
done
[ -n "$outline_seen" ] || fail "no brush outline $radius pixels right of the pointer at $ox,$oy"
pixels_near "$colour" 4 "$(( ox + radius / 2 )),$oy" "$(( ox - radius / 2 )),$oy" \
  || fail "inside the brush outline the picture is not shown: $near"
echo "live stroke and outline: ok"

# The tool rail's buttons, found by the fill of the checked one (a run of 30 to 40 rows of that
# grey down the rail's middle, checked_top of the driver): the move tool (V) and the brush (B), five buttons apart, give the
# eyedropper's place, seven below the brush.
rail_x=$(( win_x + 15 ))
click $(( (thumb_left + thumb_right) / 2 )) $(( (thumb_top + thumb_bottom) / 2 ))
key v
sleep 0.3
move_top=$(checked_top)
key b
sleep 0.3
brush_top=$(checked_top)
[ "$move_top" -ge 0 ] && [ "$brush_top" -ge 0 ] || fail "no tool is shown checked on the rail"
[ $(( brush_top - move_top )) -ge 150 ] || fail "the rail's buttons are $(( (brush_top - move_top) / 5 )) pixels apart"
expected_top=$(( move_top + (brush_top - move_top) * 12 / 5 ))
click $(( rail_x + 13 )) $(( expected_top + 18 ))
sleep 0.3
eyedropper_top=$(checked_top)
[ $(( eyedropper_top - expected_top )) -le 3 ] && [ $(( expected_top - eyedropper_top )) -le 3 ] \
  || fail "the rail's eyedropper is not checked after a click on it (the checked button is at $eyedropper_top)"

# A press of the eyedropper on the blue picture shows the sample ring: the colour sampled (the
# picture's) in its upper half, the black in force before in its lower half, grey round both.
IFS=, read -r sx sy <<<"$(at 50 80)"
xdotool mousemove "$sx" "$sy" mousedown 1
# The picture is that colour too, so the ring is waited for by the black of its lower half.
wait_screen_pixels 5 "#000000" 8 "$sx,$(( sy + 43 ))" \
  || { xdotool mouseup 1; fail "the sample ring shows no prior colour below the pointer: $near"; }
pixels_near "$colour" 8 "$sx,$(( sy - 43 ))" \
  || { xdotool mouseup 1; fail "the sample ring shows no sampled colour above the pointer: $near"; }
pixels_near "#737373" 8 "$sx,$(( sy - 53 ))" "$sx,$(( sy + 53 ))" \
  || { xdotool mouseup 1; fail "the sample ring has no grey band: $near"; }
xdotool mouseup 1
wait_screen_pixels 5 "$colour" 4 "$sx,$(( sy + 43 ))" "$sx,$(( sy - 53 ))" \
  || fail "the sample ring stays after the release: $near"

# The brush again, from the rail, and a stroke down across the black path's corner.
click $(( rail_x + 13 )) $(( brush_top + 18 ))
sleep 0.3
crossing=$(at 30 50)
drag "$(at 30 15)" "$(at 30 25)" "$(at 30 35)" "$(at 30 45)" "$(at 30 55)" "$(at 30 65)" "$(at 30 75)"
move $(( win_x + win_width / 2 )) $(( win_y + win_height - 10 ))
wait_screen_pixels 5 "$colour" 6 "$crossing" || fail "the stroke across the black path did not paint it blue: $near"
pixels_near "#000000" 40 "$(at 45 30)" || fail "the black path away from the crossing changed: $near"
echo "eyedropper, sample ring and blue stroke: ok"
passed
