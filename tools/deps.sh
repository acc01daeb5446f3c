#!/usr/bin/env bash
# Installs the Debian packages the build needs, when they are missing.
# One package a line, each with what needs it.
set -euo pipefail
pkgs=(
  g++            # the compiler
  cmake          # the build
  make
  libgtest-dev   # unit tests
  libgmock-dev
  chromium       # the browser test of the HTML report (skipped where it cannot be installed)
  python3-sympy  # exact operator-algebra checks of docs/ (a test)
)
[ "${KORV_BENCH:-0}" = 1 ] && pkgs+=(libbenchmark-dev)
missing=()
for p in "${pkgs[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}" >&2
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq >&2
  # The browser is optional: without it the build and every other test still run.
  required=()
  for p in "${missing[@]}"; do [ "$p" != chromium ] && required+=("$p"); done
  if [ ${#required[@]} -gt 0 ]; then
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${required[@]}" >&2
  fi
  if [[ " ${missing[*]} " == *" chromium "* ]]; then
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq chromium >&2 ||
      echo "chromium could not be installed: the browser test of the report will be skipped" >&2
  fi
fi
