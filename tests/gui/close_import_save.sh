#!/usr/bin/env bash
# A gradient being placed, then File ▸ Import Images… of a large picture, then the window's close
# button while that picture is read, Save on the question and a path: the import lands the
# gradient first, so the saved layer is black before the line's start and keeps the picture's
# colour past its end, and the window closes with the read given up.
source "$(dirname "$0")/driver.sh"

# Written by a process of its own: on a busy machine the picture takes longer than the screenshot
# taker waits for an answer, and the close button needs the taker.
"$python" -S "$gui_dir/screenshot.py" solid "$root/big.png" 12000 12000 "#10a040" || fail "could not write big.png"
start_on_picture_layer g d
place_gradient

activate "$window"
import_file "$root/big.png"
end=$(( SECONDS + 10 * time_factor ))
until [ "$(xdotool getactivewindow 2>/dev/null)" = "$window" ]; do
  [ $SECONDS -lt $end ] || fail "the import dialog did not go"
  sleep 0.1
done
grep -q "imported .*big.png" "$log" && skip "the picture was read before the window could be closed"
shoot_screen
pixels_near "#000000" 12 "${gradient_dark[@]}" || fail "the import lost the gradient on the canvas: $near"

close_window "$window" || fail "the close button could not be pressed"
question=$(question_window 10) || { tail -30 "$log"; fail "the close button during the import asked nothing"; }
activate "$question"
key Return
dialog=$(find_active "Save Project" 10) || { tail -30 "$log"; fail "Save on the question showed no save dialog"; }
activate "$dialog"
key ctrl+a
type_text "$root/out/Closed.tavr"
key Return
expect_exit 30 "Save on the close question"
grep -q "imported .*big.png" "$log" || grep -q "the imports under way are given up" "$log" \
  || { cat "$log"; fail "the log says neither that the import ended nor that it was given up"; }

# The picture's layer is the one of its size (the large picture may have come in meanwhile).
found=""
for layer_file in "$root"/out/Closed.tavr/images/*.png; do
  [ -e "$layer_file" ] || break
  read -r size start <<<"$("$python" -S "$gui_dir/pngfile.py" "$layer_file" 20 150)" || continue
  [ "$size" = "400x300" ] || continue
  read -r _ past <<<"$("$python" -S "$gui_dir/pngfile.py" "$layer_file" 380 150)"
  found=$layer_file
  break
done
[ -n "$found" ] || { cat "$log"; fail "the saved project holds no layer of the picture's size"; }
[ "$start" = "#000000ff" ] || fail "the saved layer is $start before the gradient's start, not black"
[ "$past" = "${colour}ff" ] || fail "the saved layer is $past past the gradient's end"
echo "gradient, import, close, Save: the gradient is saved"
passed
