#!/usr/bin/env bash
# Camera raw files a develop cannot take, each opened on its own: the "Develop RAW" sheet comes
# up and says under its empty preview why the file cannot be developed (the reason logged under
# the file's name); Import, which would only be refused again, waits disabled: Return leaves the
# sheet up and asks nothing more, and Escape (Cancel) closes it. A plain strip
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
  end=$(( SECONDS + 15 * time_factor ))
  until grep -qF "no RAW preview: $message" "$log"; do
    [ $SECONDS -lt $end ] || { cat "$log"; fail "the preview of $name.dng did not fail with '$message'"; }
    sleep 0.1
  done
  sleep 0.3
  shoot_window "$sheet"
  keep_shot "$name-sheet" "${VELLANOR_GUI_KEEP:-$root/out}" >/dev/null
  local refusals
  refusals=$(grep -c "cannot develop .*$name.dng $logged" "$log")
  key Return
  # Nothing is imported nor refused again: the sheet stays up until Escape.
  sleep 1.5
  xdotool search --onlyvisible --name '^Develop RAW$' >/dev/null 2>&1 \
    || fail "Return on the sheet of $name.dng, whose Import waits disabled, closed it"
  [ "$refusals" -ge 1 ] && [ "$(grep -c "cannot develop .*$name.dng $logged" "$log")" -eq "$refusals" ] \
    || { cat "$log"; fail "Return on the sheet of $name.dng tried the refused develop again"; }
  key Escape
  wait_closed '^Develop RAW$' 20 "Escape on the sheet of $name.dng"
  echo "$name.dng: '$message' ($(grep -o "cannot develop .*$name.dng.*" "$log" | head -1))"
  stop "$app"
  app=""
}
check strip "$unreadable" "unpack its data at offset [0-9]* is tagged as lossless JPEG" compression=7
check one "$layout" "a sensor of 1 colours" samples=1
check four "$layout" "a sensor of 4 colours" samples=4
check matrix "$colours" "its daylight multipliers spread" zero=4
passed
