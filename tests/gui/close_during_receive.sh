#!/usr/bin/env bash
# Closing the window while a file named on the command line is read: the files the program was
# started on do not hold the window. With nothing to save the close button closes it at once,
# the file after the one being read is never imported, and the program ends within a few
# seconds although the read has not ended. With an unsaved picture among them the question
# comes first: Cancel leaves the read and the files after it as they were. (The read begins
# before the window shows.)
source "$(dirname "$0")/driver.sh"

# Every read of a file holds, once the file is open, while this file exists: the close lands
# during the read on a machine of any speed.
hold="$root/hold-reads"
export VELLANOR_TEST_HOLD_READS="$hold"
"$python" -S "$gui_dir/make_costly_psd.py" "$root/slow.psd" plain 2 600 || fail "could not write slow.psd"
# Eight opaque layers of 6,000 x 6,000 pixels: seconds of decoding, unheld.
"$python" -S "$gui_dir/make_costly_psd.py" "$root/heavy.psd" plain 8 6000 || fail "could not write heavy.psd"
fixture_png after.png 40 30 "#c83c28"
after_in() { grep -q "imported .*after.png" "$log"; }

# Nothing to save: the close button closes the window and the program goes.
: >"$hold"
start slow.psd after.png
# (On a busy machine the window may show only once the file is read in: the path is skipped.)
window=$(find_window '^Untitled\*?$' 30) || fail "no window named 'Untitled' within 30 s"
close_during_read '^Untitled\*?$'
after_in && { tail -20 "$log"; fail "after.png was imported after the window closed"; }
grep -q "the files still to be received are left out" "$log" \
  || { tail -20 "$log"; fail "the log does not say the other files were left out"; }
echo "close button with nothing to save: closed, program gone after $(( SECONDS - closed_at )) s"

# An unsaved picture first: the question shows; Cancel, and heavy.psd, then after.png come in.
rm -f "$hold"
picture_fixture
start photo.png heavy.psd after.png
window=$(find_window '^Untitled' 30) || fail "no window named 'Untitled…' within 30 s"
# (The window shows while photo.png is still read; a close then finds nothing to ask about.)
end=$(( SECONDS + 30 * time_factor ))
until grep -q "imported .*photo.png" "$log" && grep -q "imported a request" "$log"; do
  [ $SECONDS -lt $end ] || { tail -20 "$log"; fail "photo.png was not imported"; }
  sleep 0.1
done
after_in && skip "after.png was imported before the window could be closed"
close_window "$window" || fail "the close button could not be pressed"
question=$(question_window 5) || { tail -30 "$log"; fail "the close button during the read asked nothing"; }
activate "$question"
key Escape
wait_closed '^Vellanor$' 5 "Cancel"
kill -0 "$app" 2>/dev/null || fail "Cancel ended the program"
# Whether heavy.psd was read in before the answer or not, the files go on after Cancel.
grep -q "given up\|left out" "$log" && { tail -20 "$log"; fail "Cancel on the question gave the files up"; }
# (heavy.psd takes over a minute to read beside eight busy processes.)
end=$(( SECONDS + 120 * time_factor ))
until photoshop_read_in && after_in; do
  [ $SECONDS -lt $end ] || { tail -20 "$log"; fail "heavy.psd and after.png were not imported after Cancel"; }
  sleep 0.2
done
find_window '^Untitled 3\*$' 10 >/dev/null || fail "after.png is not in a tab of its own in front"
echo "Cancel on the question: heavy.psd and after.png were imported"
passed
