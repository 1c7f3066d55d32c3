#!/usr/bin/env bash
# End to end: folders dropped on the real folvex under Xvfb the way a file manager
# drops them, through XDND from an X client of our own (xdnd_drop). One folder on the
# left third becomes the left directory, two folders become left and right, and one
# folder on the middle third is refused. A pair compared is kept first among the
# profile's recent pairs, which is how the test sees which directories were taken.
#   drop_folders.sh PATH-TO-FOLVEX PATH-TO-XDND_DROP
# Exit code 77 (skipped) when Xvfb, xdotool or the drag source is missing.
set -euo pipefail
folvex=$(realpath "$1")
drag=${2:-}
if [ -z "$drag" ] || [ ! -x "$drag" ]; then
  echo "SKIPPED: the drag source xdnd_drop was not built (install libx11-dev)"
  exit 77
fi
failure_png=folvex-e2e-drop-failure.png
# shellcheck source=x_session.sh
source "$(dirname "${BASH_SOURCE[0]}")/x_session.sh"

export XDG_CONFIG_HOME="$work/config"
export QT_QPA_PLATFORM=xcb
export LANG=C
profile="$XDG_CONFIG_HOME/Folvex/profile.ini"
put "$left/a.txt" "left" "2024-01-01 10:00:00"
put "$right/a.txt" "right" "2024-01-01 09:00:00"
# Names with a blank and a character outside ASCII travel as escapes in the URI list.
one="$work/dropped one"
two="$work/dropped-twö"
mkdir -p "$one" "$two"

"$folvex" "$left" "$right" >"$work/folvex.log" 2>&1 &
app_pid=$!
# The first start shows the About box before anything else.
wait_until 60 xdotool search --onlyvisible --name "^Product Information$" ||
  fail "no About box on the first start"
about=$(xdotool search --onlyvisible --name "^Product Information$" | head -1)
xdotool windowfocus --sync "$about" 2>/dev/null || true
xdotool key --clearmodifiers Return
wait_until 60 xdotool search --onlyvisible --name "^Folvex - 0 selected$" ||
  fail "the main window did not show"
main=$(xdotool search --onlyvisible --name "^Folvex - 0 selected$" | head -1)
eval "$(xdotool getwindowgeometry --shell "$main")"

hex() { printf '%s' "$1" | od -An -v -tx1 | tr -d ' \n'; }
# The pair compared last comes first in the profile.
compared_last() {  # compared_last LEFT RIGHT
  grep -q "^RecentPairs=hex:$(hex "$1")00$(hex "$2")00" "$profile" 2>/dev/null
}
# The window refuses every drop while a comparison runs (the one it starts with, and
# the one each taken drop starts), so a drop that must be taken is made again until it
# is, or a generous deadline passes.
drop_taken() {  # drop_taken X Y PATH...
  local answer deadline=$((SECONDS + 120))
  while [ "$SECONDS" -lt "$deadline" ]; do
    answer=$("$drag" "$main" "$@" 2>>"$work/drag.log") || true
    [ "$answer" = accepted ] && return 0
    echo "the drop was ${answer:-not answered}; again" >>"$work/drag.log"
    sleep 0.2
  done
  sed 's/^/  xdnd_drop: /' "$work/drag.log"
  return 1
}
# A drop that must be refused: made again only when the window gave no answer.
drop_refused() {  # drop_refused X Y PATH...
  local answer
  for attempt in 1 2 3; do
    answer=$("$drag" "$main" "$@" 2>>"$work/drag.log") || true
    [ -n "$answer" ] && break
  done
  [ "$answer" = refused ] || { sed 's/^/  xdnd_drop: /' "$work/drag.log"; return 1; }
}

drop_taken $((WIDTH / 6)) $((HEIGHT / 2)) "$one" || fail "one folder on the left third"
wait_until 60 compared_last "$one" "$right" || fail "the left third did not take $one"

drop_taken $((WIDTH / 2)) $((HEIGHT / 2)) "$one" "$two" || fail "two folders"
wait_until 60 compared_last "$one" "$two" || fail "two folders did not become left and right"

# Refused for its place (or, on a slow machine, for the comparison still running).
drop_refused $((WIDTH / 2)) $((HEIGHT / 2)) "$left" || fail "one folder on the middle third"
compared_last "$one" "$two" || fail "a refused drop changed the directories"
echo "folders dropped through XDND became the compared directories"
