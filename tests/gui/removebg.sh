#!/usr/bin/env bash
# Filter ▸ Remove Background…: with the test model (a square subject in the middle half of any
# picture) installed as vellanor/u2net.onnx, the last item of the Filter menu opens the "Remove
# Background" panel and Return applies it: the picture gets a layer mask that keeps the middle
# half, (100, 75)-(300, 225) of the 400 x 300 picture, and hides the rest.
source "$(dirname "$0")/driver.sh"

mkdir -p "$root/data/vellanor"
cp "$gui_dir/../tools/fixtures/square.onnx" "$root/data/vellanor/u2net.onnx"
start_on_picture_layer m

# Alt+T opens the Filter menu; Up from its first item wraps round to the last, Remove Background….
key alt+t
sleep 0.5
key Up
key Return
panel=$(find_window '^Remove Background$' 10) || fail "Filter ▸ Remove Background… opened no panel named 'Remove Background'"
activate "$panel"
key Return
# On a loaded machine the panel can miss the first Return while it is still being laid out; it
# closes once it applies, so Return is pressed again only while it stays on screen.
for _ in 1 2 3; do
  sleep 2
  xdotool search --onlyvisible --name '^Remove Background$' >/dev/null 2>&1 || break
  activate "$panel"
  key Return
done
corner=$(at 10 10)
end=$(( SECONDS + 30 * time_factor ))
until shoot_screen && pixels_near "$colour" 4 "$(at 40 40)" "$(at 60 60)" \
  && ! pixels_near "$colour" 60 "$corner" && ! pixels_near "$colour" 60 "$(at 90 90)"; do
  [ $SECONDS -lt $end ] \
    || fail "no mask hides the picture outside its middle half: $corner shows $(pixel "${corner%,*}" "${corner#*,}")"
  sleep 0.2
done
grep -q "Remove Background loads its model from $root/data/vellanor/u2net.onnx" "$log" || fail "no log line on loading the model"
echo "Remove Background masked the picture outside its subject: ok"
passed
