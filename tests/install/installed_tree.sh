#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks the layout a desktop and
# Debian expect; the validators run where they are installed.
#   installed_tree.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1 source=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

id=io.github.folvex.Folvex
failed=0
expect() { [ -e "$prefix/$1" ] || { echo "missing: $1"; failed=1; }; }
expect bin/folvex
[ -x "$prefix/bin/folvex" ] || { echo "bin/folvex is not executable"; failed=1; }
expect share/applications/$id.desktop
expect share/metainfo/$id.metainfo.xml
expect share/icons/hicolor/scalable/apps/$id.svg
expect share/doc/folvex/folvex-help.html
# The German catalogue, where the program looks for it from bin/.
expect share/folvex/translations/folvex_de.qm
# Every picture the help document shows is installed beside it.
for picture in $(grep -o 'src="[^"]*"' "$source/resources/folvex-help.html" | sed 's/src="\(.*\)"/\1/'); do
  expect "share/doc/folvex/$picture"
done
# Each PNG is the size its directory names (the width and height in the PNG header).
for size in 16 22 24 32 48 64 128 256; do
  png=share/icons/hicolor/${size}x${size}/apps/$id.png
  expect "$png"
  [ -e "$prefix/$png" ] || continue
  read -r w h < <(od -An -tu1 -j16 -N8 "$prefix/$png" |
    awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}')
  [ "$w" = "$size" ] && [ "$h" = "$size" ] || { echo "$png is ${w}x$h"; failed=1; }
done
# The manual page, compressed, and the same text as the source's.
expect share/man/man1/folvex.1.gz
if [ -e "$prefix/share/man/man1/folvex.1.gz" ]; then
  gzip -dc "$prefix/share/man/man1/folvex.1.gz" | cmp -s - "$source/resources/folvex.1" ||
    { echo "share/man/man1/folvex.1.gz is not resources/folvex.1"; failed=1; }
fi
grep -qx "Icon=$id" "$prefix/share/applications/$id.desktop" || { echo "desktop entry names another icon"; failed=1; }
# A file manager's "Open with" on folders hands them all over, as separate arguments.
grep -qx "Exec=folvex %F" "$prefix/share/applications/$id.desktop" || { echo "desktop entry takes no folders"; failed=1; }
grep -qx "MimeType=inode/directory;" "$prefix/share/applications/$id.desktop" || { echo "desktop entry is not offered for folders"; failed=1; }
grep -q "<project_license>GPL-3.0-or-later</project_license>" "$prefix/share/metainfo/$id.metainfo.xml" ||
  { echo "metainfo names no licence"; failed=1; }
expect share/doc/folvex/copyright
cmp -s "$source/COPYING" /usr/share/common-licenses/GPL-3 2>/dev/null || [ ! -e /usr/share/common-licenses/GPL-3 ] ||
  { echo "COPYING is not the GPL-3 text"; failed=1; }

if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$prefix/share/applications/$id.desktop" || failed=1
else
  echo "desktop-file-validate is not installed: not validated"
fi
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net "$prefix/share/metainfo/$id.metainfo.xml" || failed=1
else
  echo "appstreamcli is not installed: not validated"
fi
exit $failed
