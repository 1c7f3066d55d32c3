#!/usr/bin/env bash
# Installs what is missing, builds, and starts Folvex:
#   ./run.sh LEFT RIGHT   compares the two directories at once
#   ./run.sh              opens the Select Directories dialog
# Relative directories count from where run.sh was called, not from the checkout.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
"$here/scripts/install-deps.sh"
cmake -S "$here" -B "$here/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$here/build" -j "$(nproc)" --target folvex
exec "$here/build/ui/folvex" "$@"
