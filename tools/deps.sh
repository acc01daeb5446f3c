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
  libgsl-dev     # the fit's nonlinear least squares (app/ only)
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
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" >&2
fi
