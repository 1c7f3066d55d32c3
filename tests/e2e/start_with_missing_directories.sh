#!/usr/bin/env bash
# End to end: the real folvex under Xvfb, started again and again with directories
# that do not exist. Each failed scan shows its warning, the user answers it with
# Enter, and the Select Directories dialog must then open, every time: the retry that
# a failed scan asks for must never wait on a job that waits on the window.
#   start_with_missing_directories.sh PATH-TO-FOLVEX [STARTS]
# STARTS (30 by default) starts with the left directory missing, then as many with
# both missing. Exit code 77 (skipped) when Xvfb or xdotool is missing.
set -euo pipefail
folvex=$(realpath "$1")
starts=${2:-30}
failure_png=folvex-e2e-missing-failure.png
# shellcheck source=x_session.sh
source "$(dirname "${BASH_SOURCE[0]}")/x_session.sh"

export XDG_CONFIG_HOME="$work/config"
export QT_QPA_PLATFORM=xcb

# The visible dialog window titled exactly "Folvex": a message box, not the main window.
warning_box() {
  local id
  for id in $(xdotool search --onlyvisible --name '^Folvex$' 2>/dev/null); do
    if xprop -id "$id" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q DIALOG; then
      echo "$id"
      return 0
    fi
  done
  return 1
}
gone() {  # gone WINDOW-ID
  ! xdotool search --onlyvisible --name '^Folvex$' 2>/dev/null | grep -qx "$1"
}
answer() {  # answer WINDOW-ID: Enter, as the user gives it
  xdotool windowfocus --sync "$1" 2>/dev/null || true
  xdotool key --clearmodifiers Return
}

# start_once LEFT RIGHT WARNINGS WHAT
start_once() {
  local left_arg=$1 right_arg=$2 warnings=$3 what=$4 box
  "$folvex" "$left_arg" "$right_arg" >"$work/folvex.log" 2>&1 &
  app_pid=$!
  if [ ! -e "$XDG_CONFIG_HOME/Folvex" ]; then
    # The first start shows the About box before anything else.
    wait_until 30 xdotool search --onlyvisible --name "^Product Information$" ||
      fail "$what: no About box on the first start"
    answer "$(xdotool search --onlyvisible --name "^Product Information$" | head -1)"
  fi
  for ((w = 1; w <= warnings; w++)); do
    wait_until 30 warning_box || fail "$what: warning $w did not come"
    box=$(warning_box)
    answer "$box"
    wait_until 10 gone "$box" ||
      fail "$what: warning $w stayed after Enter"
  done
  wait_until 20 xdotool search --onlyvisible --name "^Select Directories$" ||
    fail "$what: the Select Directories dialog did not open"
  ! warning_box >/dev/null || fail "$what: a warning came after the dialog"
  kill "$app_pid" 2>/dev/null || true
  wait "$app_pid" 2>/dev/null || true
  app_pid=
}

mkdir -p "$right"
for ((i = 1; i <= starts; i++)); do
  start_once "$work/missing-left" "$right" 1 "left missing, start $i"
done
for ((i = 1; i <= starts; i++)); do
  start_once "$work/missing-left" "$work/missing-right" 2 "both missing, start $i"
done
echo "$((2 * starts)) starts with missing directories all reached the Select Directories dialog"
