#!/usr/bin/env bash
# Builds the benchmarks in Release and runs every one of them, showing the target
# lines they print (each program's whole report goes to build-bench/<program>.log).
#   ./bench.sh [options passed to every benchmark program]
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
dir=build-bench
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFOLVEX_BENCH=ON -DFOLVEX_TESTS=OFF >/dev/null
cmake --build "$dir" -j "$(( $(nproc) < 8 ? $(nproc) : 8 ))" >/dev/null

status=0
found=0
while IFS= read -r program; do
  found=1
  name=$(basename "$program")
  log="$dir/$name.log"
  if ! "$program" "$@" >"$log" 2>&1; then
    echo "$name: failed (see $log)"
    status=1
    continue
  fi
  # A target line reads "name: ratio R (target T)" or "name: N unit" ("N MB", "N ms"; a
  # word may stand before the number: "allocated 8 KB"); the rest is for information.
  # A line that cannot be measured here says "skipped" and why.
  grep -E '^[A-Za-z0-9_.-]+: (ratio |([a-z]+ )?[0-9.]+ [A-Za-z]+|skipped )' "$log" || { echo "$name: printed no ratio (see $log)"; status=1; }
done < <(find "$dir/bench" -maxdepth 1 -type f -name 'bench_*' -perm -u+x | sort)
[ "$found" -eq 1 ] || { echo "no benchmark programs in $dir/bench"; exit 1; }
exit "$status"
