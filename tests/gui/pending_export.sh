#!/usr/bin/env bash
# Export PNG with a gradient still being placed writes what the canvas shows: the gradient lands
# on the layer first, so the file is black before the line's start and the picture's colour past
# its end, and the canvas keeps showing it.
source "$(dirname "$0")/driver.sh"

start_on_picture_layer g d
place_gradient

export_png "$root/out/pending.png"
read -r size start <<<"$("$python" -S "$gui_dir/pngfile.py" "$root/out/pending.png" 20 150)" \
  || fail "the written file is no readable PNG"
read -r _ past <<<"$("$python" -S "$gui_dir/pngfile.py" "$root/out/pending.png" 380 150)"
[ "$size" = "400x300" ] || fail "the PNG is $size"
[ "$start" = "#000000ff" ] || fail "the PNG is $start before the gradient's start, not black"
[ "$past" = "${colour}ff" ] || fail "the PNG is $past past the gradient's end"
sleep 0.5
shoot_screen
pixels_near "#000000" 12 "${gradient_dark[@]}" || fail "the canvas lost the gradient after the export: $near"
echo "Export PNG over a pending gradient: ok"
passed
