#!/usr/bin/env bash
# End to end: the real folvex under Xvfb, with a D-Bus session and an accessibility bus
# of the test's own, read through AT-SPI as a screen reader reads it (screen_reader.py).
#   screen_reader.sh PATH-TO-FOLVEX
# Exit code 77 (skipped) when Xvfb, xdotool, D-Bus, the accessibility bus or pyatspi is
# missing, or when the bus does not start.
set -euo pipefail
folvex=$1
failure_png=folvex-e2e-screen-reader-failure.png
here=$(dirname "${BASH_SOURCE[0]}")
python=/usr/bin/python3
launcher=/usr/libexec/at-spi-bus-launcher
command -v dbus-daemon >/dev/null || { echo "SKIPPED: dbus-daemon is not installed"; exit 77; }
[ -x "$launcher" ] || { echo "SKIPPED: at-spi2-core is not installed"; exit 77; }
"$python" -c "import pyatspi" 2>/dev/null || { echo "SKIPPED: python3-pyatspi is not installed"; exit 77; }
# shellcheck source=x_session.sh
source "$here/x_session.sh"

# Every process the test starts ends with it, children and all.
bus_pids=()
kill_tree() {
  local pid=$1 child
  for child in $(ps -o pid= --ppid "$pid" 2>/dev/null); do kill_tree "$child"; done
  kill "$pid" 2>/dev/null || true
}
stop_buses() {
  [ -n "$app_pid" ] && kill_tree "$app_pid"
  for pid in "${bus_pids[@]}"; do kill_tree "$pid"; done
  cleanup
}
trap stop_buses EXIT

# The accessibility bus's socket lies under XDG_RUNTIME_DIR: one of the test's own.
export HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
dbus-daemon --session --nofork --print-address=3 3>"$work/bus" >/dev/null 2>&1 &
bus_pids+=($!)
wait_until 20 test -s "$work/bus" || { echo "SKIPPED: no D-Bus session bus started"; exit 77; }
export DBUS_SESSION_BUS_ADDRESS
DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$work/bus")
"$launcher" --launch-immediately >"$work/launcher.log" 2>&1 &
bus_pids+=($!)
a11y_bus() {
  dbus-send --session --dest=org.a11y.Bus --print-reply /org/a11y/bus org.a11y.Bus.GetAddress
}
if ! wait_until 30 a11y_bus; then
  echo "SKIPPED: the accessibility bus did not start"
  sed 's/^/  launcher: /' "$work/launcher.log"
  exit 77
fi
# What a desktop with a screen reader running says.
dbus-send --session --dest=org.a11y.Bus /org/a11y/bus org.freedesktop.DBus.Properties.Set \
  string:org.a11y.Status string:IsEnabled variant:boolean:true >/dev/null 2>&1 || true

put "$left/a.txt" "left, newer" "2024-06-01 12:00"
put "$right/a.txt" "old" "2020-01-01 12:00"
export XDG_CONFIG_HOME="$work/config"
export QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1
unset LC_ALL LC_MESSAGES LANGUAGE
export LANG=C.UTF-8
"$folvex" "$left" "$right" >"$work/folvex.log" 2>&1 &
app_pid=$!
"$python" "$here/screen_reader.py" a.txt || fail "the screen reader's checks failed"
