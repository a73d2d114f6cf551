#!/usr/bin/env bash
# No close request of the window manager is lost, whatever the window is doing as it arrives: the
# moment the window shows, the picture named on the command line still being read; a Photoshop
# file's sheet holding the window during its read; Alt+F4 while that sheet waits for its answer
# (the window manager hands the sheet the keyboard when the main window is asked to be active);
# and File ▸ Import Images…'s dialog open, when the close waits for the dialog, says so, and goes
# on once the dialog is dismissed. With nothing to save the window closes each time and the
# program ends.
source "$(dirname "$0")/driver.sh"

# Every read of a file holds, once the file is open, while this file exists.
hold="$root/hold-reads"
export VELLANOR_TEST_HOLD_READS="$hold"
fixture_png photo.png 400 300 "$colour"
"$python" -S "$gui_dir/make_levels_psd.py" "$root/levels.psd" 400 300 60 100 180 20 220 >/dev/null \
  || fail "could not write levels.psd"

# The window named $1 goes within 2 s and the program ends within 5 s, with 0; $2 says what closed it.
expect_closed() {
  wait_closed "$1" 2 "$2"
  expect_exit 5 "$2"
  echo "$2: closed"
}

: >"$hold"
start photo.png
window=$(find_window '^Untitled' 30) || fail "no main window within 30 s"
close_window "$window" || fail "the close button could not be pressed"
expect_closed '^Untitled' "the close button as the window showed"
grep -q "imported .*photo.png" "$log" && fail "photo.png was read in while its read was held"

start levels.psd
window=$(find_window '^Untitled' 30) || fail "no main window within 30 s"
find_active 'Open “levels.psd”?' 30 >/dev/null || fail "no sheet for levels.psd within 30 s"
close_window "$window" || fail "the close button could not be pressed"
expect_closed '^Untitled' "the close button during a Photoshop read"

rm -f "$hold"
start levels.psd
window=$(find_window '^Untitled' 30) || fail "no main window within 30 s"
logged "Photoshop conversions listed" 30 || fail "levels.psd's sheet listed nothing within 30 s"
# (The window manager keeps the keyboard on the sheet, the main window's modal child.)
xdotool windowactivate "$window" >/dev/null 2>&1
sleep 0.3
key alt+F4
expect_closed '^Untitled' "Alt+F4 as the sheet waited"
grep -q "imported a Photoshop file" "$log" && fail "Alt+F4 answered the sheet"

start
window=$(find_window '^Untitled$' 30) || fail "no main window within 30 s"
activate "$window"
dialog=$(open_import_dialog) || fail "File ▸ Import Images… opened no file dialog"
close_window "$window" || fail "the close button could not be pressed"
logged "the window's close waits: The window closes once .* is answered" 5 \
  || { tail -20 "$log"; fail "the close button under the file dialog was not kept"; }
sleep 0.3
xdotool search --onlyvisible --name '^Untitled$' >/dev/null 2>&1 || fail "the window closed under its file dialog"
activate "$dialog"
key Escape
expect_closed '^Untitled$' "the close button under the file dialog, once it was dismissed"
passed
