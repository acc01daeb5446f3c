#!/usr/bin/env bash
# Builds korv91 and runs an example deck, printing its listing.
#   ./run-example.sh                      the p + 40Ca elastic example
#   ./run-example.sh examples/NAME.deck   another deck
set -euo pipefail
cd "$(dirname "$0")"
tools/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" --target korv91
./build/korv91 < "${1:-examples/p40ca_elastic.deck}"
