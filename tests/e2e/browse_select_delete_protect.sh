#!/usr/bin/env bash
# End to end, from a start without arguments: the real folvex under Xvfb opens the
# Select Directories dialog on its start directory, and the user, with the keyboard
# alone, browses into the left and the right directory, copies the left-newer files
# (rule "All SOURCE newer than TARGET"), deletes the right-only file through the right
# "Functions" pop-up (rule "All TARGET not in SOURCE") and protects the equal left
# files through the left pop-up (rule "All SOURCE equal to TARGET"). Each step is
# checked on disk.
#   browse_select_delete_protect.sh PATH-TO-FOLVEX
# Exit code 77 (skipped) when Xvfb or xdotool is missing.
set -euo pipefail
folvex=$(realpath "$1")
failure_png=folvex-e2e-browse-failure.png
# shellcheck source=x_session.sh
source "$(dirname "${BASH_SOURCE[0]}")/x_session.sh"
put "$left/newer.txt" "left new" "2024-06-01 12:00"
put "$right/newer.txt" "right old" "2020-01-01 12:00"
put "$left/same.txt" "same" "2022-02-02 12:00"
put "$right/same.txt" "same" "2022-02-02 12:00"
put "$right/right-only.txt" "only right" "2024-05-05 12:00"
chmod 644 "$left"/* "$right"/*

# The waits are long: under a sanitizer and a loaded machine the program starts slowly.
focus() {  # focus WINDOW-NAME-PATTERN
  focus_window "$1" 30 || fail "no window named $1 took the focus"
  sleep 0.2
}
keys() {
  for k in "$@"; do
    xdotool key --clearmodifiers "$k"
    sleep 0.15
  done
}
title() {  # waits for the main window's title
  wait_until 30 xdotool search --name "^Folvex - $1 selected$" || fail "$2"
}
# Picks a rule in the Select dialog: OK has the focus first, and Tab goes on through
# Cancel and the rules in the order of the template (Deselect all, TARGET newer,
# SOURCE newer, TARGET not in SOURCE, SOURCE not in TARGET, All SOURCE, All TARGET,
# equal); Space checks the rule with the focus, Enter presses OK. No Tab keeps the
# rule that is checked.
select_rule() {  # select_rule TABS
  xdotool key --clearmodifiers ctrl+s
  focus "^Select$"
  for ((i = 0; i < $1; i++)); do keys Tab; done
  [ "$1" -gt 0 ] && keys space
  keys Return
}
run_progress() {  # run_progress TITLE
  focus "^$1$"
  keys Return
  wait_until 30 sh -c "! xdotool search --name '^$1$'" || fail "the $1 dialog did not close"
}

# A start without arguments, from the work directory, with a profile of its own: the
# About box of a first start, then the Select Directories dialog.
# The test runner asks for Qt's offscreen platform; this program needs the display.
export XDG_CONFIG_HOME="$work/config"
(cd "$work" && QT_QPA_PLATFORM=xcb exec "$folvex" >"$work/folvex.log" 2>&1) &
app_pid=$!
focus "^Product Information$"
keys Return

# The mask has the focus; six Tabs reach the left directory list. A letter picks the
# entry that begins with it and Enter goes there; then the same on the right.
focus "^Select Directories$"
keys Tab Tab Tab Tab Tab Tab l Return Tab Tab r Return Tab Return
title 0 "the comparison of the chosen directories did not finish"
main=$(xdotool search --name "^Folvex - 0 selected$" | head -1)

# Copy the left-newer file.
xdotool windowfocus --sync "$main"
select_rule 0
title 1 "the rule did not select the left-newer row"
xdotool windowfocus --sync "$main"
keys alt+c
run_progress Copy
title 0 "no rescan after the copy"
[ "$(cat "$right/newer.txt")" = "left new" ] || fail "newer.txt was not copied to the right"

# Delete the right-only file through the right pop-up.
xdotool windowfocus --sync "$main"
select_rule 5
title 1 "the rule did not select the right-only row"
xdotool windowfocus --sync "$main"
keys ctrl+f d
run_progress Delete
title 0 "no rescan after the delete"
[ ! -e "$right/right-only.txt" ] || fail "right-only.txt was not deleted"
[ -e "$left/newer.txt" ] && [ -e "$right/newer.txt" ] || fail "a file that was not selected went missing"

# Protect the equal left files (both pairs are equal now) through the left pop-up.
xdotool windowfocus --sync "$main"
select_rule 9
title 2 "the rule did not select the two equal rows"
xdotool windowfocus --sync "$main"
keys alt+f p
run_progress Protect
for f in newer.txt same.txt; do
  mode=$(stat -c %a "$left/$f")
  [ "$mode" = 444 ] || fail "left $f has mode $mode after protect, expected 444"
  [ "$(stat -c %a "$right/$f")" = 644 ] || fail "right $f changed its mode"
done
echo "browsed, copied, deleted and protected through the keyboard"
