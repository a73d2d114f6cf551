#!/usr/bin/env bash
# The files named on the command line are one request, reported in one alert. First
# `vellanor truncated.jpg notes.png logo.png`: the logo opens, and one "Import couldn’t finish"
# alert names both broken files. Then `vellanor x.dng empty.psd`: one alert names both. Last,
# two camera raw files of which the first is broken: the "Develop RAW" sheet of the second comes
# up alone, and the alert about the first only once that sheet has closed, never both at once.
source "$(dirname "$0")/driver.sh"

alert="Import couldn’t finish"
# The alert lines the log holds, as the user sees them.
alert_lines() { grep -a "alert $alert" "$log"; }

# Waits up to 20 s for one visible alert; fails naming $1 otherwise.
wait_alert() {
  local end=$(( SECONDS + 20 * time_factor ))
  until xdotool search --onlyvisible --name "^$alert\$" >/dev/null 2>&1 || [ -n "$(alert_lines)" ]; do
    [ $SECONDS -lt $end ] || { cat "$log"; fail "$1 showed no '$alert' alert within 20 s"; }
    sleep 0.1
  done
  sleep 1 # a second alert or a changed text would come now
}

# Checks that exactly one alert was shown, and never changed, and that it names every file given.
expect_one_alert() {
  local shown changed name
  shown=$(alert_lines | grep -c " shown: ")
  changed=$(alert_lines | grep -c " now reads: ")
  [ "$shown" -eq 1 ] && [ "$changed" -eq 0 ] || { alert_lines; fail "$shown alerts were shown, $changed changed"; }
  for name in "$@"; do
    alert_lines | grep -q "$name: " || { alert_lines; fail "the alert does not name $name"; }
  done
}

# Closes the program politely (the alert first) and waits for it to end.
close_program() {
  stop "$app"
  app=""
}

# 1. A JPEG cut short, a text file named as a PNG, and a real PNG.
printf '\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01' > "$root/truncated.jpg"
printf 'plain words, not a picture\n' > "$root/notes.png"
fixture_png logo.png 120 80 "#2878c8"
start truncated.jpg notes.png logo.png
wait_alert "opening truncated.jpg, notes.png and logo.png"
expect_one_alert truncated.jpg notes.png
grep -q "imported a request of 1 files" "$log" || fail "logo.png was not imported"
echo "one alert names truncated.jpg and notes.png"
close_program

# 2. A raw file that holds no picture and an empty Photoshop file.
printf 'II*\x00\x08\x00\x00\x00garbage' > "$root/x.dng"
: > "$root/empty.psd"
start x.dng empty.psd
wait_alert "opening x.dng and empty.psd"
expect_one_alert x.dng empty.psd
echo "one alert names x.dng and empty.psd"
close_program

# 3. A broken raw file, then a good one: the good one's sheet first, alone; the alert after it.
printf 'II*\x00\x08\x00\x00\x00broken' > "$root/broken.dng"
"$python" -S "$gui_dir/make_dng.py" "$root/shot.dng" 64 48 19661 6554 3277 || fail "could not write shot.dng"
start broken.dng shot.dng
sheet=$(find_active "Develop RAW" 30) || { cat "$log"; fail "opening broken.dng and shot.dng showed no 'Develop RAW' sheet"; }
sleep 1
xdotool search --onlyvisible --name "^$alert\$" >/dev/null 2>&1 && fail "the alert is open beside the 'Develop RAW' sheet"
[ -z "$(alert_lines)" ] || fail "an alert was shown while the 'Develop RAW' sheet is up"
key Return
end=$(( SECONDS + 20 * time_factor ))
while xdotool search --onlyvisible --name '^Develop RAW$' >/dev/null 2>&1; do
  [ $SECONDS -lt $end ] || fail "the 'Develop RAW' sheet is still open 20 s after Import"
  xdotool search --onlyvisible --name "^$alert\$" >/dev/null 2>&1 && fail "the alert opened before the sheet closed"
  sleep 0.1
done
wait_alert "the end of the import of broken.dng and shot.dng"
expect_one_alert broken.dng
grep -q "imported .*shot.dng 64 x 48" "$log" || { cat "$log"; fail "shot.dng was not imported"; }
echo "the sheet and the alert came one at a time"
passed
