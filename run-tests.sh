#!/usr/bin/env bash
# Builds korv91 and korvinp and runs every unit and listing test.
#   ./run-tests.sh            optimised build in build/
#   ./run-tests.sh --sanitize the same under AddressSanitizer and UBSan in build-sanitize/
set -euo pipefail
cd "$(dirname "$0")"
tools/deps.sh
dir=build
args=(-DCMAKE_BUILD_TYPE=Release -DKORV_TESTS=ON)
if [ "${1:-}" = "--sanitize" ]; then
  dir=build-sanitize
  args=(-DCMAKE_BUILD_TYPE=Release -DKORV_SANITIZE=ON -DKORV_TESTS=ON)
fi
jobs=$(nproc)
cmake -S . -B "$dir" "${args[@]}" >/dev/null
cmake --build "$dir" -j"$jobs"
ctest --test-dir "$dir" --output-on-failure --no-tests=error -j"$jobs" --timeout 600
