#!/usr/bin/env bash
# Takes the screenshots the README shows, under Xvfb: the main window after comparing
# a sample pair of directories, with the left-newer rows selected, and the progress
# dialog during the copy of those files; a comparison of whole trees and the Select
# Directories dialog that chose it; then the help document's comparison with a FAT
# image (docs/compare-trust.png, where a FAT image can be mounted).
#   scripts/screenshots.sh [BUILD-DIR]     (default: build)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
folvex="$here/${1:-build}/ui/folvex"
[ -x "$folvex" ] || { echo "build folvex first"; exit 1; }

# Fixed, readable directory names: they show in the pictures.
work=/tmp/folvex-screenshots
[ -e "$work" ] && { echo "$work exists; remove it first"; exit 1; }
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

display=:77
while [ -e "/tmp/.X${display#:}-lock" ]; do display=":$(( ${display#:} + 1 ))"; done
Xvfb "$display" -screen 0 1280x900x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=$display
sleep 1

wait_for() {  # wait_for TITLE-REGEX: prints the window id
  for _ in $(seq 100); do
    xdotool search --name "$1" 2>/dev/null | head -1 && return 0
    sleep 0.1
  done
  echo "no window $1" >&2
  return 1
}

start_folvex() {  # start_folvex CONFIG-DIR LEFT RIGHT: a first start's About box is closed
  XDG_CONFIG_HOME="$1" "$folvex" "$2" "$3" >/dev/null 2>&1 &
  pids+=($!)
  local about
  if about=$(wait_for "Product Information"); then
    xdotool windowfocus --sync "$about"
    xdotool key Return
  fi
}

left="$work/projects/website"
right="$work/backup/website"
mkdir -p "$left" "$right"
put() {  # put FILE SIZE DATE
  truncate -s "$2" "$1"
  touch -d "$3" "$1"
}
put "$left/index.html" 18734 "2024-05-14 09:12:40"
put "$right/index.html" 17920 "2024-03-02 16:40:12"
put "$left/style.css" 6120 "2024-01-20 11:03:02"
put "$right/style.css" 6120 "2024-01-20 11:03:02"
put "$left/about.html" 9411 "2023-11-05 08:30:00"
put "$right/about.html" 9804 "2024-04-22 19:55:48"
put "$left/contact.html" 4420 "2024-05-01 10:00:00"
put "$right/old-news.html" 2210 "2021-07-07 07:07:06"
put "$left/logo.png" 48213 "2022-09-09 09:09:08"
put "$right/logo.png" 48213 "2022-09-09 09:09:08"
# Written out, not sparse: a sparse file copies at once, before the progress dialog's
# picture can be taken.
head -c 2147483648 /dev/zero >"$left/gallery.tar"
touch -d "2024-05-16 21:45:10" "$left/gallery.tar"
put "$right/gallery.tar" 1048576 "2023-12-24 18:00:00"
put "$left/notes.txt" 1200 "2024-02-29 12:00:00"
put "$right/notes.txt" 1100 "2024-01-31 12:00:00"

export QT_QPA_PLATFORM=xcb
start_folvex "$work/config" "$left" "$right"
main=$(wait_for "^Folvex - 0 selected$")
xdotool windowsize --sync "$main" 900 520
sleep 0.5
xdotool windowfocus --sync "$main"
xdotool key --clearmodifiers ctrl+s
select=$(wait_for "^Select$")
xdotool windowfocus --sync "$select"
xdotool key Return
wait_for "^Folvex - 3 selected$" >/dev/null
sleep 0.5
import -window "$main" "$here/docs/main-window.png"

xdotool windowfocus --sync "$main"
xdotool key --clearmodifiers alt+c
copy=$(wait_for "^Copy$")
xdotool windowfocus --sync "$copy"
xdotool key Return
wait_for "^Copy$" >/dev/null
sleep 0.3
import -window "$copy" "$here/docs/progress-dialog.png"
echo "written: docs/main-window.png docs/progress-dialog.png"

# Whole trees: a project and its backup compared with subdirectories, hidden files
# and exclusions (docs/tree-comparison.png), and the Select Directories dialog that
# chose them (docs/select-directories.png).
kill "${pids[-1]}" 2>/dev/null || true
tleft="$work/projects/app"
tright="$work/backup/app"
mkdir -p "$tleft/src/core" "$tleft/docs/drafts" "$tleft/.git" "$tleft/build" \
  "$tright/src/core" "$tright/tests" "$tright/.git"
put "$tleft/README.md" 2120 "2024-05-02 10:00:00"
put "$tright/README.md" 2120 "2024-05-02 10:00:00"
put "$tleft/.env" 96 "2024-05-20 09:00:00"
put "$tright/.env" 88 "2024-04-01 09:00:00"
put "$tleft/src/main.c" 5310 "2024-05-21 17:42:10"
put "$tright/src/main.c" 5102 "2024-05-02 10:00:00"
put "$tleft/src/core/scan.c" 12044 "2024-05-02 10:00:00"
put "$tright/src/core/scan.c" 12044 "2024-05-02 10:00:00"
put "$tleft/src/core/merge.c" 8810 "2024-05-19 08:15:00"
put "$tleft/docs/drafts/plan.md" 3100 "2024-05-18 12:00:00"
put "$tleft/docs/drafts/notes.md" 940 "2024-05-18 12:30:00"
put "$tright/tests/scan_test.c" 4400 "2024-03-11 16:20:00"
put "$tleft/.git/HEAD" 23 "2024-05-21 17:45:00"
put "$tleft/build/main.o" 40960 "2024-05-21 17:43:00"
touch -d "2024-05-18 12:30:00" "$tleft/docs/drafts" "$tleft/docs"
touch -d "2024-03-11 16:20:00" "$tright/tests"
mkdir -p "$work/config3/Folvex"
printf '[Folvex]\nSubdirectories="1"\nHiddenFiles="1"\nExclude=".git;build/"\n' \
  >"$work/config3/Folvex/profile.ini"
start_folvex "$work/config3" "$tleft" "$tright"
main=$(wait_for "^Folvex - 0 selected$")
xdotool windowsize --sync "$main" 900 480
sleep 1.5
import -window "$main" "$here/docs/tree-comparison.png"
xdotool windowfocus --sync "$main"
xdotool key --clearmodifiers ctrl+d
dialog=$(wait_for "^Select Directories$")
sleep 1
import -window "$dialog" "$here/docs/select-directories.png"
xdotool windowfocus --sync "$dialog"
xdotool key Escape
echo "written: docs/tree-comparison.png docs/select-directories.png"

# The comparison a user can trust: the right side on a FAT image (mounted by the kernel
# or fusefat; needs root), contents compared, a pair of case twins on the left.
kill "${pids[-1]}" 2>/dev/null || true
stick="$work/stick"
mkdir -p "$stick" "$work/photos"
truncate -s 16M "$work/stick.img"
mkfs.vfat "$work/stick.img" >/dev/null
if mount -t vfat -o loop "$work/stick.img" "$stick" 2>/dev/null; then
  unmount_stick() { umount "$stick"; }
elif fusefat -o rw+ "$work/stick.img" "$stick" 2>/dev/null; then
  unmount_stick() { fusermount -u "$stick"; }
else
  echo "cannot mount a FAT image: docs/compare-trust.png not taken"
  exit 0
fi
trap 'unmount_stick; cleanup' EXIT
both() {  # both NAME LEFT-CONTENT LEFT-DATE RIGHT-CONTENT RIGHT-DATE
  printf '%s' "$2" >"$work/photos/$1"; touch -d "$3" "$work/photos/$1"
  printf '%s' "$4" >"$stick/$1"; touch -d "$5" "$stick/$1"
}
both holiday.jpg "beach" "2024-07-01 10:00:01" "beach" "2024-07-01 10:00:02"
both notes.txt "remember" "2024-03-30 18:00:00" "remember" "2024-03-30 19:00:00"
both report.odt "version 2" "2024-05-02 09:00:00" "version 1" "2024-05-02 09:00:00"
both budget.ods "2025 plan" "2024-06-11 14:30:00" "2024 plan" "2024-02-11 14:30:00"
both draft.txt "same text" "2024-06-20 08:00:00" "same text" "2024-06-01 08:00:00"
printf 'upper' >"$work/photos/README"; touch -d "2024-01-05 12:00:00" "$work/photos/README"
printf 'lower' >"$work/photos/readme"; touch -d "2024-01-06 12:00:00" "$work/photos/readme"
mkdir -p "$work/config2/Folvex"
printf '[Folvex]\nContents="1"\n' >"$work/config2/Folvex/profile.ini"
start_folvex "$work/config2" "$work/photos" "$stick"
main=$(wait_for "^Folvex - 0 selected$")
xdotool windowsize --sync "$main" 900 440
sleep 1.5
import -window "$main" "$here/docs/compare-trust.png"
echo "written: docs/compare-trust.png"
