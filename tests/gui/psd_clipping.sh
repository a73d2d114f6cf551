#!/usr/bin/env bash
# Photoshop clipping as the file draws it: a layer clipped to a base of fill 0 shows at full
# strength within the base's box while nothing of the base shows; clipped to a hidden base it does
# not show at all. Each file opens at once (nothing to convert), and the canvas and the exported
# PNG show the picture the file stores.
source "$(dirname "$0")/driver.sh"

background="#406080" base="#c82828" clipped="#14c83c"

# Opens the file of KIND (hidden or unfilled), checks the canvas shows COUNT_CLIPPED screen pixels
# of the clipped colour at least (or none when 0) and none of the base's, and that the exported
# picture holds the colours the stored composite does left of, in and right of the overlap.
opens_as_stored() {
  local kind=$1 least=$2
  local expected
  expected=$("$python" -S "$gui_dir/make_clipping_psd.py" "$root/$kind.psd" 200 150 "$kind" \
    "$background" "$base" "$clipped") || fail "could not write $kind.psd"
  start "$root/$kind.psd"
  window=$(find_window '^Untitled' 30) || fail "no main window"
  logged "imported a Photoshop file of 3 layers" 20 || { cat "$log"; fail "$kind.psd was not imported"; }
  sleep 1
  window_geometry "$window"
  shoot_window "$window"
  keep_shot "$kind" "${VELLANOR_GUI_KEEP:-$root/out}" >/dev/null
  local shown base_shown
  read -r shown _ <<<"$(colour_area "$clipped" $(( win_width - panel_width )))"
  read -r base_shown _ <<<"$(colour_area "$base" $(( win_width - panel_width )))"
  [ "$base_shown" -eq 0 ] || fail "$kind: the canvas shows $base_shown pixels of the base"
  if [ "$least" -eq 0 ]; then
    [ "$shown" -eq 0 ] || fail "$kind: the canvas shows $shown pixels of the clipped layer"
  else
    [ "$shown" -ge "$least" ] || fail "$kind: the canvas shows $shown pixels of the clipped layer"
  fi
  mkdir -p "$root/out"
  export_png "$root/out/$kind.png"
  local x colour got i=0
  read -r -a colours <<<"$expected"
  for x in 30 90 160; do
    read -r _ got <<<"$("$python" -S "$gui_dir/pngfile.py" "$root/out/$kind.png" "$x" 75)" \
      || fail "$kind.png is no readable PNG"
    colour=${colours[$i]}
    colours_near "${got:0:7}" "$colour" 2 || fail "$kind: the exported pixel at ($x, 75) is $got, the file stores $colour"
    i=$(( i + 1 ))
  done
  echo "$kind: ok ($shown pixels of the clipped layer; exported $expected)"
  stop "$app"
  app=""
}

opens_as_stored unfilled 3000
opens_as_stored hidden 0
passed
