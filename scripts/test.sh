#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks, builds the package three times
# (plain, with AddressSanitizer + UndefinedBehaviorSanitizer, and optimised), runs
# every test of the first two and each benchmark of the optimised build once, briefly
# (to show they run; no timing is checked).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

jobs=$(nproc)
run() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug "$@"
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}
run build/plain
(
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  run build/sanitize -DCARD_SANITIZE=ON
)
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build/release -j "$jobs"
for bench in build/release/bin/*_bench; do
  "$bench" --benchmark_min_time=0.01
done
echo "all tests passed"
