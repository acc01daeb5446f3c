#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (build-fuzz/, ASan and UBSan) and
# runs each from its seed corpus for a bounded time.
#   tools/fuzz.sh                 each target 120 s (as CI does)
#   tools/fuzz.sh 3600 4          each target an hour, 4 parallel processes
#   tools/fuzz.sh 600 1 deck      one target only
# Each run works in build-fuzz/run-<target>/ (a copy of the seeds grows into
# its corpus there; process k writes its potential files and its log in
# w<k>/). Any finding (crash,
# sanitizer report, timeout, memory blow-up) fails the script and leaves the
# input in the log, as a hex dump, besides the file crash-*/timeout-* there.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-120}
workers=${2:-1}
targets=${3:-"deck potfile"}
if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz: clang++ not found, fuzz targets not built" >&2
  exit 0
fi
root=$(pwd)
cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Release -DKORV_FUZZ=ON -DKORV_TESTS=OFF >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target deck_fuzzer potfile_fuzzer
status=0
for t in $targets; do
  work="$root/build-fuzz/run-$t"
  rm -rf "$work"
  mkdir -p "$work/corpus"
  cp "$root/tests/fuzz/$t/"* "$work/corpus/"
  max_len=8192
  [ "$t" = potfile ] && max_len=131072
  args=(-max_total_time="$seconds" -timeout=60 -rss_limit_mb=2048 -max_len="$max_len" -close_fd_mask=2 -detect_leaks=0
        -print_final_stats=1 -artifact_prefix="$work/")
  echo "fuzz: $t for $seconds s ($workers process(es))" >&2
  # Parallel processes share the corpus but not the working directory: each
  # writes its potential files (fort.8) in a directory of its own.
  pids=()
  for w in $(seq 1 "$workers"); do
    mkdir -p "$work/w$w"
    (cd "$work/w$w" && exec "$root/build-fuzz/fuzz/${t}_fuzzer" "${args[@]}" "$work/corpus" \
        > "$work/w$w/log" 2>&1) &
    pids+=($!)
  done
  for p in "${pids[@]}"; do
    if ! wait "$p"; then status=1; fi
  done
  for w in $(seq 1 "$workers"); do
    grep -E '^stat::|ERROR|SUMMARY|^Done' "$work/w$w/log" | sed "s/^/fuzz: $t process $w: /" >&2 || true
  done
  for a in "$work"/crash-* "$work"/timeout-* "$work"/oom-* "$work"/leak-* "$work"/slow-unit-*; do
    [ -e "$a" ] || continue
    case "$a" in */slow-unit-*) continue ;; esac
    status=1
    echo "fuzz: finding of $t in $a:" >&2
    for w in $(seq 1 "$workers"); do sed -n '/==ERROR\|ERROR: libFuzzer\|runtime error/,$p' "$work/w$w/log" >&2; done
    od -A d -t x1z -v "$a" >&2
  done
done
exit $status
