#!/usr/bin/env bash
# Stores the listings and tables of the example decks as the copies that
# `korv91 --selftest` compares with (examples/expected/NAME/). Run it after a
# change that is meant to change results, and check the differences with git.
set -euo pipefail
cd "$(dirname "$0")/.."
exe=${KORV91:-build/korv91}
for deck in examples/*.deck; do
  name=$(basename "$deck" .deck)
  dir=examples/expected/$name
  rm -rf "$dir"
  mkdir -p "$dir"
  work=$(mktemp -d)
  (cd "$work" && "$OLDPWD/$exe" --tables tables -o listing "$OLDPWD/$deck") || true
  cp "$work/listing" "$dir/listing"
  mkdir -p "$dir/tables"
  # The deck named as in the source tree, not by the path of this machine.
  for f in "$work"/tables/*.csv; do
    sed "s|^# deck: .*|# deck: $deck|" "$f" > "$dir/tables/$(basename "$f")"
  done
  rm -rf "$work"
  echo "stored $dir" >&2
done
