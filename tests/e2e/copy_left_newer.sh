#!/usr/bin/env bash
# End to end: the real folvex under Xvfb compares two real directories, and the user
# copies the left-newer files with the keyboard alone: Ctrl+S and Enter select the
# rows by the default rule "SOURCE newer than TARGET", Alt+C opens the progress
# dialog and Enter starts the copy. Then the files on disk are checked.
#   copy_left_newer.sh PATH-TO-FOLVEX
# Exit code 77 (skipped) when Xvfb or xdotool is missing.
set -euo pipefail
folvex=$1
failure_png=folvex-e2e-failure.png
# shellcheck source=x_session.sh
source "$(dirname "${BASH_SOURCE[0]}")/x_session.sh"
put "$left/newer.txt" "left new" "2024-06-01 12:00"
put "$right/newer.txt" "right old" "2020-01-01 12:00"
put "$left/report.doc" "left report v2" "2024-03-03 10:00"
put "$right/report.doc" "right report" "2023-03-03 10:00"
put "$left/older.txt" "left old" "2019-01-01 12:00"
put "$right/older.txt" "right new" "2024-01-01 12:00"
put "$left/same.txt" "same" "2022-02-02 12:00"
put "$right/same.txt" "same" "2022-02-02 12:00"
put "$left/left-only.txt" "only left" "2024-05-05 12:00"

# A profile of its own: this is a first start. The window system is the X display,
# whatever the other tests use.
export XDG_CONFIG_HOME="$work/config"
export QT_QPA_PLATFORM=xcb
"$folvex" "$left" "$right" >"$work/folvex.log" 2>&1 &
app_pid=$!

# The first start shows the About box; Enter closes it.
if wait_until 10 xdotool search --name "Product Information"; then
  focus_window "Product Information" || fail "the About box took no focus"
  xdotool key Return
fi

wait_until 20 xdotool search --name "^Folvex - 0 selected$" || fail "the comparison did not finish"
main=$(xdotool search --name "^Folvex - 0 selected$" | head -1)
xdotool windowfocus --sync "$main"
sleep 0.3

# Select: the default rule picks the rows whose left file is newer.
xdotool key --clearmodifiers ctrl+s
wait_until 10 xdotool search --name "^Select$" || fail "the Select dialog did not open"
focus_window "^Select$" || fail "the Select dialog took no focus"
xdotool key Return
wait_until 10 xdotool search --name "^Folvex - 2 selected$" || fail "the rule did not select the two left-newer rows"

# Copy --->, then Start in the progress dialog.
xdotool windowfocus --sync "$main"
xdotool key --clearmodifiers alt+c
wait_until 10 xdotool search --name "^Copy$" || fail "the progress dialog did not open"
focus_window "^Copy$" || fail "the progress dialog took no focus"
xdotool key Return

# The dialog closes when the copy is done, and the rescan clears the selection.
wait_until 20 sh -c '! xdotool search --name "^Copy$"' || fail "the progress dialog did not close"
wait_until 20 xdotool search --name "^Folvex - 0 selected$" || fail "no rescan after the copy"

check() {  # check FILE EXPECTED-CONTENT
  [ "$(cat "$1")" = "$2" ] || fail "$1 holds '$(cat "$1")', expected '$2'"
}
check "$right/newer.txt" "left new"
check "$right/report.doc" "left report v2"
check "$right/older.txt" "right new"
check "$right/same.txt" "same"
[ ! -e "$right/left-only.txt" ] || fail "a left-only file was copied"
[ "$(stat -c %Y "$right/newer.txt")" = "$(stat -c %Y "$left/newer.txt")" ] || fail "the copy lost its time"
for f in "$left"/*; do
  [ -f "$f" ] || fail "a left file went missing: $f"
done
echo "copied the left-newer files through the keyboard"
