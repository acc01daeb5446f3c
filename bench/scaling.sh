#!/usr/bin/env bash
# Scaling of the folded p + 16O deck (exchange kernels included): process time
# against the number of grid points INM (grid of 15 fm) and the number of
# partial waves per channel (2 JMAX), one thread and several.
#   bench/scaling.sh PROGRAM [THREADS...]
# With FORCED=1 the exchange is kept in every partial wave (enough multipoles,
# EPSX = 10^-30), so that the time per wave shows; otherwise it ends where it
# no longer changes the waves, as in a physical calculation.
set -euo pipefail
prog=$1; shift
threads=("${@:-1}")
here=$(cd "$(dirname "$0")" && pwd)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
printf '%6s %8s %6s %8s %10s %10s\n' INM H waves threads wall_s cpu_s
for inm in 150 300 600; do
  h=$(awk -v n="$inm" 'BEGIN { printf "%.5f", 15.0 / n }')
  for waves in 20 40 80; do
    if [ "${FORCED:-0}" = 1 ]; then
      "$here/decks/p16o_folded.sh" "$inm" "$h" $((waves / 2)) $((waves / 2 + 4)) 30 > "$dir/deck"
    else
      "$here/decks/p16o_folded.sh" "$inm" "$h" $((waves / 2)) > "$dir/deck"
    fi
    for t in "${threads[@]}"; do
      ( cd "$dir" && /usr/bin/time -f "%e %U %S" -o "$dir/time" "$prog" --threads "$t" < deck > listing )
      read -r wall user sys < "$dir/time"
      printf '%6d %8s %6d %8d %10.2f %10.2f\n' "$inm" "$h" "$waves" "$t" "$wall" "$(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }')"
    done
  done
done
