#!/usr/bin/env bash
# Installs what is missing, builds, and starts Folvex:  ./run.sh [LEFT RIGHT]
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target folvex
exec ./build/ui/folvex "$@"
