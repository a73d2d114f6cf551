#!/usr/bin/env bash
# Select Subject: without a segmentation model Ctrl+Alt+A changes nothing and the log says where
# the model was looked for; with the test model (a square subject in the middle half of any
# picture) installed as vellanor/u2net.onnx, Ctrl+Alt+A puts marching ants around the middle
# half of the 400 x 300 picture, (100, 75)-(300, 225).
source "$(dirname "$0")/driver.sh"

start_on_picture_layer m
key ctrl+alt+a
end=$(( SECONDS + 20 * time_factor ))
until grep -q "Remove Background finds no model in" "$log" && grep -q "Select Subject failed" "$log"; do
  [ $SECONDS -lt $end ] || fail "no log line on the missing model"
  sleep 0.1
done
grep -q "Select Subject failed: Select Subject could not use its model: vellanor/u2net.onnx is in no data folder" "$log" \
  || fail "the failure is not the missing model's: $(grep 'Select Subject' "$log")"
shoot_screen
pixels_near "$colour" 4 "$(at 25 25)" "$(at 75 75)" "$(at 25 75)" || fail "the picture changed without a model: $near"

mkdir -p "$root/data/vellanor"
cp "$gui_dir/../tools/fixtures/square.onnx" "$root/data/vellanor/u2net.onnx"
# The failure shows in the program's alert; OK (Return) dismisses it.
alert=$(find_active Vellanor 10) || fail "no alert shows the failure"
key Return
end=$(( SECONDS + 10 * time_factor ))
until [ "$(xdotool getactivewindow 2>/dev/null)" = "$window" ]; do
  [ $SECONDS -lt $end ] || fail "the alert stays"
  sleep 0.1
done
key ctrl+alt+a
move $(( win_x + win_width / 2 )) $(( win_y + win_height - 10 ))
IFS=, read -r x0 y0 <<<"$(at 25 25)"
IFS=, read -r x1 y1 <<<"$(at 75 75)"
wait_ants 20 "$x0" "$y0" "$x1" "$y1" || fail "no marching ants around the subject: $near"
grep -q "Remove Background loads its model from $root/data/vellanor/u2net.onnx" "$log" || fail "no log line on loading the model"
echo "Select Subject without and with the model: ok"
passed
