#!/usr/bin/env bash
# Export PNG: Ctrl+Shift+E asks for a name in the "Export PNG" dialog, and a typed path with
# Return writes a PNG of the picture's size and colour; the window stays usable afterwards, and an
# export onto a full disk says "No space left on device".
source "$(dirname "$0")/driver.sh"

start_with_picture

activate "$window"
key ctrl+shift+e
dialog=$(find_active "Export PNG" 10) || fail "Ctrl+Shift+E showed no 'Export PNG' dialog"
activate "$dialog"
key ctrl+a
type_text "$root/out/exported.png"
key Return
end=$(( SECONDS + 20 * time_factor ))
until [ -s "$root/out/exported.png" ]; do
  [ $SECONDS -lt $end ] || { cat "$log"; fail "no PNG was written within 20 s"; }
  sleep 0.1
done
read -r size centre <<<"$("$python" -S "$gui_dir/pngfile.py" "$root/out/exported.png" 200 150)" \
  || fail "the written file is no readable PNG"
[ "$size" = "400x300" ] || fail "the PNG is $size"
[ "$centre" = "${colour}ff" ] || fail "the PNG's centre is $centre"
echo "export PNG: ok"

# A name in a folder that does not exist is refused with an alert; the next export works again.
activate "$window"
key ctrl+shift+e
dialog=$(find_active "Export PNG" 10) || fail "a second Ctrl+Shift+E showed no dialog"
activate "$dialog"
key ctrl+a
type_text "$root/out/missing/again.png"
key Return
alert=$(find_active "Vellanor" 10) || fail "writing into a missing folder showed no alert"
sleep 0.5
shoot_screen
grep -q "Couldn’t export PNG: " "$log" || { cat "$log"; fail "the alert is not the export's"; }
activate "$alert"
key Return
[ ! -e "$root/out/missing" ] || fail "a missing folder was created"
activate "$window"
key ctrl+shift+e
dialog=$(find_active "Export PNG" 10) || fail "Export PNG was not available after the failure"
activate "$dialog"
key ctrl+a
type_text "$root/out/second.png"
key Return
end=$(( SECONDS + 20 * time_factor ))
until [ -s "$root/out/second.png" ]; do
  [ $SECONDS -lt $end ] || { cat "$log"; fail "the second export wrote nothing"; }
  sleep 0.1
done
kill -0 "$app" 2>/dev/null || fail "the program ended"
echo "failure and retry: ok"

# Onto a file system with no room left the alert names the system's reason. A small file system
# of its own is mounted for it (as root); where none can be, this part is left out.
mkdir -p "$root/full"
if mount -t tmpfs -o size=64k tmpfs "$root/full" 2>/dev/null; then
  trap 'umount -l "$root/full" 2>/dev/null; cleanup' EXIT
  dd if=/dev/zero of="$root/full/filler" bs=4k 2>/dev/null
  activate "$window"
  key ctrl+shift+e
  dialog=$(find_active "Export PNG" 10) || fail "a third Ctrl+Shift+E showed no dialog"
  activate "$dialog"
  key ctrl+a
  type_text "$root/full/exported.png"
  key Return
  alert=$(find_active "Vellanor" 10) || fail "exporting onto a full disk showed no alert"
  sleep 0.5
  grep -q "Couldn’t export PNG: .*No space left on device" "$log" \
    || { cat "$log"; fail "the alert does not say 'No space left on device'"; }
  activate "$alert"
  key Return
  [ ! -e "$root/full/exported.png" ] || fail "a partial PNG was left on the full disk"
  umount -l "$root/full"
  echo "full disk: ok"
else
  echo "full disk: left out (no file system can be mounted here)"
fi
passed
