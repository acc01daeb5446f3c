#!/usr/bin/env bash
# Remakes the pictures of the README: the report of the p + 40Ca exchange
# example rendered by headless Chromium, and two of its figures.
set -euo pipefail
cd "$(dirname "$0")/.."
exe=${KORV91:-build/korv91}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$exe" --report "$work/report" --plots "$work/plots-x" examples/p40ca_ph_yukawa_exchange.deck > /dev/null
"$exe" --plots "$work/plots-e" examples/p40ca_elastic.deck > /dev/null
mkdir -p docs
cp "$work/plots-e/c01-elastic-initial.svg" docs/p40ca-elastic-initial.svg
cp "$work/plots-x/c01-inelastic-J3minus.svg" docs/p40ca-3minus-exchange.svg
sandbox=()
[ "$(id -u)" -eq 0 ] && sandbox=(--no-sandbox)
mkdir -p "$work/profile"
chromium --headless --disable-gpu --disable-quic --no-first-run --disable-background-networking \
  --disable-component-update --disable-sync --hide-scrollbars --user-data-dir="$work/profile" "${sandbox[@]}" \
  --window-size=1000,1800 --screenshot="$PWD/docs/report-p40ca-exchange.png" "file://$work/report/index.html" 2>/dev/null
echo "docs/ remade" >&2
