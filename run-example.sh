#!/usr/bin/env bash
# Builds korv91 and runs an example deck, printing its listing on standard
# output; the build's messages go to standard error, so that
#   ./run-example.sh > p40ca.lst
# holds the listing alone.
#   ./run-example.sh                      the p + 40Ca elastic example
#   ./run-example.sh examples/NAME.deck   another deck
#   ./run-example.sh DECK OPTIONS...      with korv91 options (korv91 --help)
set -euo pipefail
cd "$(dirname "$0")"
tools/deps.sh >&2
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" --target korv91 >&2
deck="${1:-examples/p40ca_elastic.deck}"
[ $# -gt 0 ] && shift
exec ./build/korv91 "$@" "$deck"
