#!/usr/bin/env bash
# Installs what building, testing and running Folvex need, from Debian's packages.
set -euo pipefail
packages=(cmake ninja-build g++ qt6-base-dev libgl-dev libgtest-dev libgmock-dev
          libbenchmark-dev xvfb xauth xdotool x11-utils imagemagick fonts-dejavu-core
          dosfstools fusefat fuse3 libfuse3-dev pkg-config exfatprogs exfat-fuse desktop-file-utils appstream dpkg-dev
          groff-base rsync libicu-dev
          # The tests that see the order of a copy's system calls.
          strace
          # The zones the local-time tests read dates in.
          tzdata
          # Translations: Qt's lupdate and lrelease, Qt's own German texts, and the German
          # locale the tests start the program in; the script that fills the test catalogue.
          qt6-l10n-tools qt6-translations-l10n locales python3
          # Screen readers' view of the windows: the accessibility bus and its Python client.
          dbus-daemon at-spi2-core python3-pyatspi gir1.2-atspi-2.0
          # The package test's checks.
          lintian
          # The drop test's drag source, an X client of our own.
          libx11-dev
          # A real far client for the tests: sshfs to an sshd the tests start on the
          # loopback address themselves (never the system's service).
          openssh-server openssh-client sshfs)
# The German locale for the tests that start the program in it, made where it is missing.
ensure_german_locale() {
  locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$' && return 0
  command -v localedef >/dev/null || return 0
  local sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" localedef -i de_DE -f UTF-8 de_DE.UTF-8 || echo "The German locale could not be made; its tests will skip."
}
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  ensure_german_locale
  exit 0
fi
echo "Installing: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
"${sudo_cmd[@]}" apt-get update -q
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
ensure_german_locale
