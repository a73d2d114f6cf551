#!/usr/bin/env bash
# Return and Escape in the type bar's Size field go back to the text being typed: "ab" typed on
# the picture, Size set to 48 with Return, then "cd" join the text; Size 60 and Escape, then "e"
# joins it too.
source "$(dirname "$0")/driver.sh"

start_on_picture_layer d t
picture_box
type_on_picture $(( (right - left) / 4 ))
find_type_size

# Sets the size field to $1 with a double-click and the keys $2 to leave it, waits for the text to
# change size, then types $3 and waits for the text to grow.
size_then_type() {
  local was
  ink
  was=$black
  xdotool mousemove "$size_x" "$bar_y" click --repeat 2 --delay 80 1
  sleep 0.2
  key ctrl+a
  type_text "$1"
  key "$2"
  end=$(( SECONDS + 5 * time_factor ))
  until ink && [ "$black" -ne "$was" ]; do
    [ $SECONDS -lt $end ] || fail "size $1 and $2 left the text as it was"
    sleep 0.2
  done
  sleep 0.3
  ink
  was=$black
  type_text "$3"
  end=$(( SECONDS + 5 * time_factor ))
  until ink && [ "$black" -gt $(( was * 5 / 4 )) ]; do
    [ $SECONDS -lt $end ] || fail "\"$3\" typed after size $1 and $2 did not join the text ($black black pixels, $was before)"
    sleep 0.2
  done
  echo "size $1, $2, then \"$3\": the text grew from $was to $black black pixels"
}
size_then_type 48 Return cd
size_then_type 60 Escape e
passed
