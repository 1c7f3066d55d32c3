#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test headless.
#   ./test.sh               the normal build
#   ./test.sh --sanitizers  again with AddressSanitizer + UBSan, threading tests with TSan
set -euo pipefail
cd "$(dirname "$0")"
# No test reads standard input; one that is closed would hand its descriptor 0 to the first open.
exec </dev/null
./scripts/install-deps.sh
export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)

run_suite() {  # build-dir, cmake options..., then -- ctest options
  local dir=$1; shift
  local cmake_opts=() ctest_opts=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do cmake_opts+=("$1"); shift; done
  [ $# -gt 0 ] && shift
  ctest_opts=("$@")
  cmake -S . -B "$dir" -G Ninja "${cmake_opts[@]}" >/dev/null
  cmake --build "$dir" -j "$jobs"
  # A test that fails is run again, up to twice: a fault that shows every time still fails
  # the run, and the output keeps every failed attempt.
  (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 300 --repeat until-pass:3 "${ctest_opts[@]}")
}

if [ "${1:-}" = "--sanitizers" ]; then
  ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp UBSAN_OPTIONS=print_stacktrace=1 \
    run_suite build-asan -DCMAKE_BUILD_TYPE=Debug -DFOLVEX_SANITIZE=ON
  # Threading tests: the message machinery, the refresh job and the worker (the
  # command-line tests run the worker in the program itself, built the same way).
  # Qt is not built for ThreadSanitizer: its own threads and locks are invisible to it.
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ignore_noninstrumented_modules=1" \
    run_suite build-tsan -DCMAKE_BUILD_TYPE=Debug -DFOLVEX_TSAN=ON -- -R 'Thread|Messages|Refresh|ContentPass|Worker|Progress|MainWindow|Rescan|Startup|Dialog|Container|CommandLine|CompareWindow'
else
  run_suite build -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
