#!/usr/bin/env bash
# Closing the window while a Photoshop file is read: its sheet, which holds the window, does not
# hold the window's close. With nothing to save the close button ends the program at once, the
# import given up. With an unsaved picture the question comes over the sheet: Cancel leaves the
# sheet and its read as they were (the file is still read in); during the next read the close
# button then Don't Save closes the window at once and the program within a few seconds.
source "$(dirname "$0")/driver.sh"

# Every read of a file holds, once the file is open, while this file exists: the read lasts until
# the path lets it go, on a machine of any speed.
hold="$root/hold-reads"
export VELLANOR_TEST_HOLD_READS="$hold"
"$python" -S "$gui_dir/make_costly_psd.py" "$root/slow.psd" plain 2 600 || fail "could not write slow.psd"

# Imports slow.psd into the front tab, its read held; waits until its sheet holds the keyboard;
# sets $sheet.
import_slow() {
  : >"$hold"
  activate "$window"
  import_file "$root/slow.psd"
  sheet=$(find_active 'Open “slow.psd”?' 10) || fail "no sheet for slow.psd within 10 s"
}

# Nothing to save: the close button closes the window and the program goes.
start
window=$(find_window '^Untitled$' 30) || fail "no window named 'Untitled' within 30 s"
import_slow
close_during_read '^Untitled$'
grep -q "the imports under way are given up" "$log" || { tail -20 "$log"; fail "the log does not say the import was given up"; }
echo "close button with nothing to save: closed, program gone after $(( SECONDS - closed_at )) s"

# An unsaved picture: the question shows over the sheet.
rm -f "$hold"
picture_fixture
start_on photo.png
import_slow
close_window "$window" || fail "the close button could not be pressed"
question=$(question_window 5) || { tail -30 "$log"; fail "the close button during the read asked nothing (the active window is '$(xdotool getactivewindow getwindowname 2>/dev/null)')"; }
photoshop_read_in && fail "slow.psd was read in while its read was held"
# (The window manager now and then hands the focus back to the main window as the question shows.)
activate "$question"
key Escape
wait_closed '^Vellanor$' 5 "Cancel"
xdotool search --onlyvisible --name '^Open “slow.psd”\?$' >/dev/null 2>&1 || photoshop_read_in \
  || fail "Cancel on the question closed the sheet"
grep -q "given up" "$log" && { tail -20 "$log"; fail "Cancel on the question gave the import up"; }
rm -f "$hold"
end=$(( SECONDS + 60 * time_factor ))
until photoshop_read_in; do
  [ $SECONDS -lt $end ] || fail "slow.psd was not read in after Cancel on the question"
  sleep 0.2
done
echo "Cancel on the question: the sheet stayed and slow.psd was read in"
import_slow
read_in_count=$(grep -c "imported a Photoshop file" "$log")
close_window "$window" || fail "the close button could not be pressed"
question=$(question_window 5) || { tail -30 "$log"; fail "the second close button during the read asked nothing (the active window is '$(xdotool getactivewindow getwindowname 2>/dev/null)')"; }
[ "$(grep -c "imported a Photoshop file" "$log")" -eq "$read_in_count" ] || fail "slow.psd was read in again while its read was held"
activate "$question"
key Tab space # Save, Don't Save, Cancel: the second
closed_at=$SECONDS
wait_closed '^Untitled\*$' 1 "Don't Save during the read"
expect_exit 5 "Don't Save during the read"
[ "$(grep -c "imported a Photoshop file" "$log")" -eq "$read_in_count" ] || fail "slow.psd was read in again while its read was held"
echo "the close button again, then Don't Save: closed, program gone after $(( SECONDS - closed_at )) s"
passed
