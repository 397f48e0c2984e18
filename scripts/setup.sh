#!/usr/bin/env bash
# Installs what a fresh Debian machine needs to build and test zelk_ctrl.
# Safe to run again: apt-get skips what is already there.
# Usage: scripts/setup.sh [linux]
#   (none)  everything: the native build and the Windows builds with Wine and Xvfb
#   linux   only the native build: the Linux program, its tests and its .deb
#           (no i386 architecture, no Wine, no MinGW, no X)
#   --list [linux]  print the packages that would be wanted, install nothing
set -euo pipefail

linux_packages=(
  cmake g++ make python3 pkg-config # native build and test driver
  googletest libgtest-dev           # unit tests, native and cross-built from source
  nlohmann-json3-dev                 # shared tables of test cases, read by the unit tests
  fuse3 libfuse3-dev                 # the simulated ppdev port of the Linux tests
  dpkg-dev file man-db               # the Debian package and its checks (man renders the manual page)
  lintian                            # Debian's own check of the .deb
  libftdi1-dev libusb-1.0-0-dev      # the USB bit-bang chip (FT232R, FT245R, FT-X)
  umockdev gir1.2-umockdev-1.0 python3-gi  # the emulated chip of the Linux tests
)
windows_packages=(
  g++-mingw-w64-i686 binutils-mingw-w64  # the Windows product
  g++-mingw-w64-x86-64               # its 64-bit build, for kernels without 32-bit programs
  wine wine32:i386 wine64           # 32-bit Wine runs the product and its tests
  xvfb xdotool x11-utils imagemagick  # display, real input and screenshots for window tests
  desktop-file-utils                 # the window package's desktop entry, validated
  fonts-wine fonts-liberation        # fonts the windows use under Wine
  zip unzip strip-nondeterminism     # release package, reproducible
)
# The Wine port library and the window package (src/wine_bridge, packaging/window),
# which the native build makes where these are installed.
# libwine-dev is asked for with this machine's own architecture: without it,
# the i386 one alone would count as installed and the 64-bit library would
# not link.
native_arch=$(dpkg --print-architecture 2>/dev/null || echo amd64)
bridge_packages=(
  wine64-tools "libwine-dev:$native_arch" libwine-dev:i386  # winegcc: the library for 64 and for 32 bits
  gcc-multilib g++-multilib          # its 32-bit build
  # The keeper drives a USB chip too (libftdi1), for each width it is built
  # for. libftdi1-dev cannot lie beside its i386 self (installing one removes
  # the other): the 32-bit keeper takes its headers and links libftdi1.so.2.
  # libusb-1.0-0-dev:i386 can lie beside its host self; of it the 32-bit
  # keeper uses only the library it brings, libusb-1.0-0:i386 (libusb-1.0.so.0).
  libftdi1-dev libusb-1.0-0-dev libftdi1-2:i386 libusb-1.0-0-dev:i386
)

list_only=false
if [ "${1:-}" = --list ]; then list_only=true; shift; fi
case "${1:-all}" in
  all) packages=("${linux_packages[@]}" "${windows_packages[@]}" "${bridge_packages[@]}") ;;
  linux) packages=("${linux_packages[@]}") ;;
  *) echo "usage: scripts/setup.sh [--list] [linux]" >&2; exit 2 ;;
esac
if $list_only; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

sudo=""; [ "$(id -u)" = 0 ] || sudo="sudo"
# 32-bit Wine comes from the i386 architecture; only the Windows side wants it.
if printf '%s\n' "${packages[@]}" | grep -q ':i386$' &&
   ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo dpkg --add-architecture i386
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  log=$(mktemp)
  if ! { $sudo apt-get update -qq && DEBIAN_FRONTEND=noninteractive \
         $sudo apt-get install -y -qq "${missing[@]}"; } >"$log" 2>&1; then
    cat "$log" >&2
    exit 1
  fi
  rm -f "$log"
fi
