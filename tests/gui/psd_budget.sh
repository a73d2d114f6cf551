#!/usr/bin/env bash
# Photoshop files whose masks would take gigabytes: 40 groups with 1 x 1 masks on a 10,000 x
# 10,000 canvas (3 KB on disk) are refused with the budget alert at once, the window answering
# meanwhile; 2,000 layers without pixels with 1 x 1 masks on 4000 x 3000 are imported with small
# masks, the program's peak resident memory staying far below 1.5 GiB.
source "$(dirname "$0")/driver.sh"

"$python" -S "$gui_dir/make_mask_heavy_psd.py" "$root/groups.psd" 40 10000 10000 groups || fail "could not write groups.psd"
"$python" -S "$gui_dir/make_mask_heavy_psd.py" "$root/layers.psd" 2000 4000 3000 layers || fail "could not write layers.psd"

start "$root/groups.psd"
window=$(find_window '^Untitled' 30) || fail "no main window"
alert=$(find_active "Vellanor" 30) || { cat "$log"; fail "no alert for groups.psd"; }
shoot_window "$alert"
keep_shot refused "${VELLANOR_GUI_KEEP:-$root/out}" >/dev/null
# The window answers: the alert goes with Return, and the program goes on.
activate "$alert"
key Return
gone() { local end=$(( SECONDS + $2 )); while xwininfo -id "$1" 2>/dev/null | grep -q IsViewable; do [ $SECONDS -lt $end ] || return 1; sleep 0.1; done; }
gone "$alert" 10 || fail "Return left the alert open"
kill -0 "$app" 2>/dev/null || fail "the program ended after the refusal"
peak=$(awk '/VmHWM/ { print $2 }' "/proc/$app/status")
[ "$peak" -lt 1572864 ] || fail "refusing groups.psd took $peak KiB at its peak"
echo "refused: ok (peak $peak KiB)"
stop "$app"
app=""

start "$root/layers.psd"
window=$(find_window '^Untitled' 30) || fail "no main window"
end=$(( SECONDS + 60 * time_factor ))
until grep -q "imported a Photoshop file of 2000 layers" "$log"; do
  [ $SECONDS -lt $end ] || { cat "$log"; fail "layers.psd was not imported"; }
  [ "$(xdotool getwindowname "$(xdotool getactivewindow 2>/dev/null)" 2>/dev/null)" = "Vellanor" ] \
    && { cat "$log"; fail "layers.psd was refused"; }
  sleep 0.2
done
peak=$(awk '/VmHWM/ { print $2 }' "/proc/$app/status")
[ "$peak" -lt 1572864 ] || fail "importing layers.psd took $peak KiB at its peak"
window_geometry "$window"
shoot_window "$window"
keep_shot imported "${VELLANOR_GUI_KEEP:-$root/out}" >/dev/null
echo "imported: ok (peak $peak KiB)"
passed
