# Sourced by the end-to-end tests: skips when Xvfb or xdotool is missing, makes the work
# directory $work (removed on exit, together with the program in $app_pid and the
# display), defines fail, wait_until and focus_window, and starts an Xvfb display of the
# test's own.
# The caller sets, before sourcing:
#   failure_png    the name of the failure screenshot under $TMPDIR
for tool in Xvfb xdotool; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIPPED: $tool is not installed"
    exit 77
  fi
done

work=$(mktemp -d)
# Deleted files go to a trash of the test's own, never the user's.
export XDG_DATA_HOME="$work/data"
xvfb_pid=
app_pid=
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  # A test may leave files protected; rm needs them writable again.
  chmod -R u+w "$work" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAILED: $*"
  [ -n "${DISPLAY:-}" ] && command -v import >/dev/null && import -window root "$work/failure.png" 2>/dev/null &&
    cp "$work/failure.png" "${TMPDIR:-/tmp}/$failure_png" &&
    echo "screenshot: ${TMPDIR:-/tmp}/$failure_png"
  [ -f "$work/folvex.log" ] && sed 's/^/  folvex: /' "$work/folvex.log"
  exit 1
}

# Waits up to $1 seconds for a command to succeed.
wait_until() {
  local seconds=$1; shift
  local tries=$((seconds * 10))
  while ! "$@" >/dev/null 2>&1; do
    tries=$((tries - 1))
    [ "$tries" -le 0 ] && return 1
    sleep 0.1
  done
}

# Gives the keyboard to the first shown window whose name matches $1, waiting up to $2
# seconds (10 unless given) for one. A window is found before it is mapped, and one that
# is not mapped cannot take the focus (the X server refuses, and xdotool ends): the
# search takes shown windows only, and a refusal is tried again.
focus_window() {
  local name=$1 seconds=${2:-10}
  wait_until "$seconds" sh -c '
    id=$(xdotool search --onlyvisible --name "$1" | head -1)
    [ -n "$id" ] && timeout 5 xdotool windowfocus --sync "$id"' focus "$name"
}

# A display of our own, numbered by Xvfb itself (-displayfd), so that test runs side by
# side never take each other's display. It must not reset when its last client leaves:
# a program started just then could not connect.
display_file="$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$display_file" >/dev/null 2>&1 &
xvfb_pid=$!
if wait_until 10 test -s "$display_file"; then
  export DISPLAY=":$(head -n 1 "$display_file")"
  wait_until 5 xdotool getdisplaygeometry || { kill "$xvfb_pid" 2>/dev/null; xvfb_pid=; }
else
  kill "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=
fi
[ -n "$xvfb_pid" ] || fail "no Xvfb display could be started"

# The two directories the program compares, and a file in them with its last-write time.
left="$work/left"
right="$work/right"
mkdir -p "$left" "$right" "$work/config"
put() {  # put FILE CONTENT DATE
  printf '%s' "$2" >"$1"
  touch -d "$3" "$1"
}
