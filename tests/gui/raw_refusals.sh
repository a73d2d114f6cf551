#!/usr/bin/env bash
# Camera raw files a develop cannot take, each opened on its own: the "Develop RAW" sheet comes
# up, says under its empty preview why the file cannot be developed, and Return (Import) closes
# it with the import refused and the reason logged under the file's name again. A plain strip
# tagged as lossless JPEG is unreadable, one- and four-colour files name their layout, and a
# colour matrix with a zero denominator names the colour data.
source "$(dirname "$0")/driver.sh"

unreadable="The image could not be read. It may be damaged or unavailable."
layout="This camera’s raw layout is not supported."
colours="This file’s colour data cannot be used. It may be damaged."
check() { # NAME MESSAGE LOGGED MAKE_DNG_OPTIONS...
  local name=$1 message=$2 logged=$3
  shift 3
  "$python" -S "$gui_dir/make_dng.py" "$root/$name.dng" 64 48 19661 6554 3277 "$@" || fail "could not write $name.dng"
  start "$name.dng"
  local sheet end
  sheet=$(find_active "Develop RAW" 30) || { cat "$log"; fail "opening $name.dng showed no 'Develop RAW' sheet"; }
  end=$(( SECONDS + 15 ))
  until grep -qF "no RAW preview: $message" "$log"; do
    [ $SECONDS -lt $end ] || { cat "$log"; fail "the preview of $name.dng did not fail with '$message'"; }
    sleep 0.1
  done
  sleep 0.3
  shoot_window "$sheet"
  keep_shot "$name-sheet" "${VELLANOR_GUI_KEEP:-$root/out}" >/dev/null
  key Return
  # The import is refused as the preview was: the sheet closes and the log says why once more.
  wait_closed '^Develop RAW$' 20 "Import of $name.dng"
  end=$(( SECONDS + 20 ))
  until [ "$(grep -c "cannot develop .*$name.dng $logged" "$log")" -ge 2 ]; do
    [ $SECONDS -lt $end ] || { cat "$log"; fail "the log does not say twice why $name.dng was refused"; }
    sleep 0.1
  done
  sleep 1.5 # the alert
  shoot_screen
  keep_shot "$name-alert" "${VELLANOR_GUI_KEEP:-$root/out}" >/dev/null
  echo "$name.dng: '$message' ($(grep -o "cannot develop .*$name.dng.*" "$log" | head -1))"
  stop "$app"
  app=""
}
check strip "$unreadable" "unpack its data at offset [0-9]* is tagged as lossless JPEG" compression=7
check one "$layout" "a sensor of 1 colours" samples=1
check four "$layout" "a sensor of 4 colours" samples=4
check matrix "$colours" "its daylight multipliers spread" zero=4
passed
