#!/usr/bin/env bash
# Builds the Debian package from the build tree and checks its name, its file list
# and that its dependencies came from the linked libraries. Skipped (77) where
# dpkg-deb or dpkg-shlibdeps is missing.
#   debian_package.sh BUILD_DIR
set -euo pipefail
build=$1
for tool in dpkg-deb dpkg-shlibdeps cpack; do
  command -v "$tool" >/dev/null || { echo "SKIPPED: $tool is not installed"; exit 77; }
done
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
(cd "$out" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1) ||
  { cat "$out/cpack.log"; exit 1; }
deb=$(ls "$out"/folvex_*.deb 2>/dev/null | head -n1)
[ -n "$deb" ] || { echo "no folvex_*.deb"; ls "$out"; exit 1; }

failed=0
list=$(dpkg-deb -c "$deb" | awk '{print $6}')
id=io.github.folvex.Folvex
for path in ./usr/bin/folvex ./usr/share/applications/$id.desktop \
            ./usr/share/metainfo/$id.metainfo.xml \
            ./usr/share/icons/hicolor/scalable/apps/$id.svg \
            ./usr/share/icons/hicolor/48x48/apps/$id.png \
            ./usr/share/doc/folvex/folvex-help.html ./usr/share/man/man1/folvex.1.gz \
            ./usr/share/folvex/translations/folvex_de.qm \
            ./usr/share/doc/folvex/copyright ./usr/share/doc/folvex/changelog.gz; do
  grep -qx "$path" <<<"$list" || { echo "not in the package: $path"; failed=1; }
done
# Nothing of the build or the tests: only what belongs under /usr.
if grep -v '^\./usr/\|^\./$\|^\./usr$' <<<"$list" | grep -q .; then
  echo "outside /usr:"; grep -v '^\./usr/\|^\./$\|^\./usr$' <<<"$list"; failed=1
fi
grep -q '_tests$' <<<"$list" && { echo "a test program is packaged"; failed=1; }
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libqt6widgets6 libicu; do
  grep -q "$library" <<<"$depends" || { echo "Depends lacks $library: $depends"; failed=1; }
done
# The copyright file is machine-readable and names the licence by its SPDX identifier.
copyright=$(dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./usr/share/doc/folvex/copyright)
grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' <<<"$copyright" &&
  grep -qx 'License: GPL-3.0-or-later' <<<"$copyright" ||
  { echo "the copyright file is not machine-readable GPL-3.0-or-later"; failed=1; }
# Debian's own checks: no error. Its warnings are shown for the reader.
if command -v lintian >/dev/null; then
  report=$(lintian "$deb" 2>/dev/null || true)
  [ -z "$report" ] || echo "$report"
  grep -q '^E:' <<<"$report" && { echo "lintian reports errors"; failed=1; }
else
  echo "lintian is not installed: not checked"
fi
exit $failed
