#!/usr/bin/env bash
# Installs everything a fresh Debian machine needs to build and test zelk_ctrl.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

packages=(
  cmake g++ make python3            # native build and test driver
  googletest libgtest-dev           # unit tests, native and cross-built from source
  g++-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64  # the two Windows targets
  wine64                            # runs the x86_64 build
  xvfb xdotool x11-utils imagemagick  # display, real input and screenshots for window tests
  fonts-wine fonts-liberation        # fonts the windows use under Wine
  zip unzip                         # release package
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""; [ "$(id -u)" = 0 ] || sudo="sudo"
  echo "setup: installing ${missing[*]}"
  log=$(mktemp)
  if ! { $sudo apt-get update -qq && DEBIAN_FRONTEND=noninteractive \
         $sudo apt-get install -y -qq "${missing[@]}"; } >"$log" 2>&1; then
    cat "$log" >&2
    exit 1
  fi
  rm -f "$log"
fi
