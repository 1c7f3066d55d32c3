#!/usr/bin/env bash
# End to end: the real folvex under Xvfb with LANG=de_DE.UTF-8 shows its windows in
# German (titles of the About box, the main window and the Select dialog), and without a
# window its prompts are German while the report lines stay English for scripts.
#   german_locale.sh PATH-TO-FOLVEX
# Exit code 77 (skipped) when Xvfb, xdotool or the German locale is missing.
set -euo pipefail
folvex=$1
failure_png=folvex-e2e-german-failure.png
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  echo "SKIPPED: the German locale de_DE.UTF-8 is not installed"
  exit 77
fi
# shellcheck source=x_session.sh
source "$(dirname "${BASH_SOURCE[0]}")/x_session.sh"
put "$left/a.txt" "left, newer" "2024-06-01 12:00"
put "$right/a.txt" "old" "2020-01-01 12:00"
chmod a-w "$right/a.txt"

export XDG_CONFIG_HOME="$work/config"
unset LC_ALL LC_MESSAGES LANGUAGE
export LANG=de_DE.UTF-8

# Without a window: the failure prompt on standard error is German, the lines a script
# reads are not.
out=$(QT_QPA_PLATFORM=offscreen "$folvex" --sync --rule left-newer --copy-to-right \
      "$left" "$right" 2>"$work/prompts") && fail "a copy onto a read-only file succeeded"
grep -q "konnte nicht nach .* kopiert werden" "$work/prompts" ||
  fail "the prompt is not German: $(cat "$work/prompts")"
grep -q "das Ziel ist schreibgeschützt" "$work/prompts" ||
  fail "the reason is not German: $(cat "$work/prompts")"
[ "$(printf '%s\n' "$out" | tail -n 1)" = "0 copied, 1 failed" ] ||
  fail "the report's last line is not the English one: $out"
rm -rf "$XDG_CONFIG_HOME"/*

export QT_QPA_PLATFORM=xcb
"$folvex" "$left" "$right" >"$work/folvex.log" 2>&1 &
app_pid=$!
wait_until 30 xdotool search --name "^Produktinformation$" || fail "no German About box"
focus_window "^Produktinformation$" || fail "the German About box took no focus"
xdotool key Return
wait_until 30 xdotool search --name "^Folvex - 0 ausgewählt$" || fail "no German main window title"
main=$(xdotool search --name "^Folvex - 0 ausgewählt$" | head -1)
xdotool windowfocus --sync "$main"
xdotool key --clearmodifiers ctrl+s
wait_until 30 xdotool search --name "^Auswahl$" || fail "no German Select dialog"
focus_window "^Auswahl$" || fail "the German Select dialog took no focus"
xdotool key Escape
wait_until 30 sh -c '! xdotool search --name "^Auswahl$"' || fail "the Select dialog did not close"
echo "the windows and prompts are German, the report lines English"
