#!/usr/bin/env bash
# Saving and closing with a gradient still being placed. Ctrl+S lands the gradient on the layer
# before the project is written: the saved layer is black before the line's start and keeps the
# picture's colour past its end, and the window is then unmodified. Ctrl+W with a second gradient
# being placed on the saved project asks about it, and Cancel keeps the window and the gradient.
# Before that, Ctrl+J (Duplicate Layer, off while the gradient is placed) says why on the status
# line and leaves the gradient as it is.
source "$(dirname "$0")/driver.sh"

start_on_picture_layer g d
place_gradient

activate "$window"
key ctrl+j
reason="A gradient is being placed: Return applies it, Escape cancels it."
end=$(( SECONDS + 10 * time_factor ))
until grep -qF "refused: $reason" "$log"; do
  [ $SECONDS -lt $end ] || { cat "$log"; fail "Ctrl+J over a pending gradient did not say why it is off"; }
  sleep 0.2
done
shoot_screen
pixels_near "#000000" 12 "${gradient_dark[@]}" || fail "Ctrl+J lost the gradient: $near"
echo "Ctrl+J over a pending gradient said why: ok"

key ctrl+s
dialog=$(find_active "Save Project" 10) || fail "Ctrl+S showed no save dialog"
activate "$dialog"
key ctrl+a
type_text "$root/out/Pending.tavr"
key Return
find_window '^Pending$' 20 >/dev/null || { cat "$log"; fail "the window is not named 'Pending' (saved) after saving"; }
layer_file=$(ls "$root"/out/Pending.tavr/images/*.png 2>/dev/null | head -1)
[ -n "$layer_file" ] || fail "the project holds no layer file"
read -r size start <<<"$("$python" -S "$gui_dir/pngfile.py" "$layer_file" 20 150)" || fail "the layer file is no PNG"
read -r _ past <<<"$("$python" -S "$gui_dir/pngfile.py" "$layer_file" 380 150)"
[ "$size" = "400x300" ] || fail "the saved layer is $size"
[ "$start" = "#000000ff" ] || fail "the saved layer is $start before the gradient's start, not black"
[ "$past" = "${colour}ff" ] || fail "the saved layer is $past past the gradient's end"
pixels_near "#000000" 12 "${gradient_dark[@]}" || fail "the canvas lost the gradient after saving: $near"
echo "Ctrl+S over a pending gradient saved it: ok"

place_gradient
cancel_close_question ctrl+w "Ctrl+W over a pending gradient" '^Pending\*$'
pixels_near "#000000" 12 "${gradient_dark[@]}" || fail "Cancel lost the gradient: $near"
echo "Ctrl+W over a pending gradient asked: ok"
passed
