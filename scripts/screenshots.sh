#!/usr/bin/env bash
# Takes the screenshots shown in the README under Xvfb: the main window after a
# comparison of a sample directory pair, and the progress dialog during a copy.
#   scripts/screenshots.sh [BUILD-DIR]     (default: build)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
folvex="$here/${1:-build}/ui/folvex"
[ -x "$folvex" ] || { echo "build folvex first"; exit 1; }
work=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"' EXIT

Xvfb :77 -screen 0 1280x900x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=:77
sleep 1

wait_for() {  # wait_for TITLE-REGEX: prints the window id
  for _ in $(seq 100); do
    xdotool search --name "$1" 2>/dev/null | head -1 && return 0
    sleep 0.1
  done
  echo "no window $1" >&2
  return 1
}

left="$work/projects/website"
right="/dev/shm/folvex-shots-backup"
rm -rf "$right"
mkdir -p "$left" "$right"
pids+=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work" "$right"' EXIT
put() { printf '%s\n' "$2" >"$1"; truncate -s "$3" "$1"; touch -d "$4" "$1"; }
put "$left/index.html" x 18734 "2024-05-14 09:12:40"
put "$right/index.html" x 17920 "2024-03-02 16:40:12"
put "$left/style.css" x 6120 "2024-01-20 11:03:02"
put "$right/style.css" x 6120 "2024-01-20 11:03:02"
put "$left/about.html" x 9411 "2023-11-05 08:30:00"
put "$right/about.html" x 9804 "2024-04-22 19:55:48"
put "$left/contact.html" x 4420 "2024-05-01 10:00:00"
put "$right/old-news.html" x 2210 "2021-07-07 07:07:06"
put "$left/logo.png" x 48213 "2022-09-09 09:09:08"
put "$right/logo.png" x 48213 "2022-09-09 09:09:08"
put "$left/gallery.zip" x 1610612736 "2024-05-16 21:45:10"
put "$right/gallery.zip" x 1048576 "2023-12-24 18:00:00"
put "$left/README.txt" x 1200 "2024-02-29 12:00:00"
put "$right/readme.txt" x 1100 "2024-01-31 12:00:00"

export XDG_CONFIG_HOME="$work/config"
"$folvex" "$left" "$right" &
pids+=($!)
if about=$(wait_for "Product Information"); then
  xdotool windowfocus --sync "$about"; xdotool key Return
fi
main=$(wait_for "^Folvex - 0 selected$")
xdotool windowsize --sync "$main" 960 560
sleep 0.5
xdotool windowfocus --sync "$main"
xdotool key --clearmodifiers ctrl+s
select=$(wait_for "^Select$"); xdotool windowfocus --sync "$select"; xdotool key Return
sleep 0.5
import -window "$main" "$here/docs/main-window.png"

xdotool windowfocus --sync "$main"
xdotool key --clearmodifiers alt+c
copy=$(wait_for "^Copy$"); xdotool windowfocus --sync "$copy"; xdotool key Return
sleep 0.4
import -window "$copy" "$here/docs/progress-dialog.png"
echo "docs/main-window.png docs/progress-dialog.png written"
