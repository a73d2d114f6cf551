#!/usr/bin/env bash
# The zoom read-out beside the tabs follows the view's zoom as the status bar does: it reads
# differently after Ctrl+0 (fit, about 182 %), after Ctrl+= (one step in) and after Ctrl+1
# (100 %).
source "$(dirname "$0")/driver.sh"

start_on_picture_layer h
window_geometry "$window"
# A print of the text on the right of the tab row (Fit, the read-out, + and −): which of its
# pixels are bright.
readout() {
  shoot_screen
  "$python" -S - "$shot" "$gui_dir" $(( win_x + win_width - 240 )) $(( win_y + 28 )) $(( win_x + win_width )) $(( win_y + 52 )) <<'PY'
import hashlib, sys
sys.path.insert(0, sys.argv[2])
import screenshot
width, height, channels = screenshot.read(sys.argv[1])
left, top, right, bottom = (int(v) for v in sys.argv[3:7])
bits = []
for y in range(top, bottom):
    r, g, b = channels(y, left, right)
    bits.append(''.join('1' if min(r[i], g[i], b[i]) > 140 else '0' for i in range(right - left)))
print(hashlib.md5('\n'.join(bits).encode()).hexdigest())
PY
}
# Presses $1 and waits until the read-out has been the same in two screenshots in a row.
settle() {
  key "$1"
  sleep 0.5
  local last="" now end=$(( SECONDS + 10 * time_factor ))
  while :; do
    now=$(readout)
    [ "$now" = "$last" ] && break
    [ $SECONDS -lt $end ] || fail "the tab row keeps changing after $1"
    last=$now
    sleep 0.3
  done
  echo "$now"
}

settle ctrl+1 >/dev/null # a first steady picture of the window
fitted=$(settle ctrl+0)
closer=$(settle ctrl+equal)
[ "$closer" != "$fitted" ] || fail "the zoom read-out shows the same after Ctrl+= as after Ctrl+0"
actual=$(settle ctrl+1)
[ "$fitted" != "$actual" ] || fail "the zoom read-out shows the same after Ctrl+0 (fit) as at 100 %"
[ "$closer" != "$actual" ] || fail "the zoom read-out shows the same after Ctrl+= as at 100 %"
echo "the zoom read-out follows Ctrl+0, Ctrl+= and Ctrl+1"
passed
