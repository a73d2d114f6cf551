#!/usr/bin/env bash
# Export As: Ctrl+Alt+Shift+W flattens the picture and opens the "Export As" sheet; once the
# encoding is shown, Return asks for a name in the "Export PNG" dialog and writes exactly the
# bytes the sheet encoded, a PNG of the picture. Ctrl+Alt+Shift+S does the same on JPEG, and
# Escape in the sheet ends the flow.
source "$(dirname "$0")/driver.sh"

# The sheet shows the picture once its first encoding has arrived, 200 ms after it opened: the
# preview (560 x 330 below the title) fits the 4:3 picture to its height, over a dark surround.
wait_for_preview() {
  local end=$(( SECONDS + 20 * time_factor ))
  until shoot_window "$sheet"; pixels_near "$colour" 8 304,220 100,220 500,380; do
    [ $SECONDS -lt $end ] || fail "the sheet's preview does not show the picture ($near)"
    sleep 0.1
  done
  pixels_near "#1f1f1f" 3 40,220 570,220 || fail "the preview's surround is not dark ($near)"
}

start_with_picture

activate "$window"
key ctrl+alt+shift+w
sheet=$(find_active "Export As" 15) || fail "Ctrl+Alt+Shift+W showed no 'Export As' sheet"
wait_for_preview
echo "sheet: ok"

activate "$sheet"
key Return
dialog=$(find_active "Export PNG" 10) || fail "Export in the sheet showed no 'Export PNG' dialog"
activate "$dialog"
key ctrl+a
type_text "$root/out/sheet.png"
key Return
end=$(( SECONDS + 20 * time_factor ))
until grep -q "wrote .* bytes to" "$log"; do
  [ $SECONDS -lt $end ] || { cat "$log"; fail "nothing was written within 20 s"; }
  sleep 0.1
done
written=$(grep -o "wrote [0-9]* bytes to" "$log" | tail -1 | awk '{print $2}')
[ "$(stat -c %s "$root/out/sheet.png")" = "$written" ] || fail "the file does not hold the $written bytes written"
read -r size centre <<<"$("$python" -S "$gui_dir/pngfile.py" "$root/out/sheet.png" 200 150)" \
  || fail "the written file is no readable PNG"
[ "$size" = "400x300" ] || fail "the PNG is $size"
[ "$centre" = "${colour}ff" ] || fail "the PNG's centre is $centre"
echo "export: ok"

# Export JPEG opens the sheet on JPEG; its file dialog is the JPEG one, and the file a JPEG.
activate "$window"
key ctrl+alt+shift+s
sheet=$(find_active "Export As" 15) || fail "Ctrl+Alt+Shift+S showed no 'Export As' sheet"
wait_for_preview
activate "$sheet"
key Return
dialog=$(find_active "Export JPEG" 10) || fail "Export in the JPEG sheet showed no 'Export JPEG' dialog"
activate "$dialog"
key ctrl+a
type_text "$root/out/sheet"
key Return
end=$(( SECONDS + 20 * time_factor ))
until [ -s "$root/out/sheet.jpeg" ]; do
  [ $SECONDS -lt $end ] || { cat "$log"; fail "no JPEG was written within 20 s"; }
  sleep 0.1
done
[ "$(head -c 2 "$root/out/sheet.jpeg" | od -An -tx1 | tr -d ' ')" = "ffd8" ] || fail "sheet.jpeg is no JPEG file"
echo "export JPEG: ok"

# The flow is over: the window takes the next command.
activate "$window"
key ctrl+alt+shift+w
sheet=$(find_active "Export As" 15) || fail "a second Export As showed no sheet"
activate "$sheet"
key Escape
sleep 0.5
xdotool search --onlyvisible --name "^Export As$" >/dev/null 2>&1 && fail "Escape left the sheet open"
kill -0 "$app" 2>/dev/null || fail "the program ended"
echo "cancel: ok"
passed
