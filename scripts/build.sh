#!/usr/bin/env bash
# Configures and builds: native (the portable core, its unit tests and the
# Linux program) and i686 (the Windows product, its simulator, test tools and
# tests, run under 32-bit Wine). On a kernel without 32-bit programs the
# Windows tests run on x86_64, the same code built for 64 bits, which is then
# built too (scripts/wine-build).
# Usage: scripts/build.sh [native|i686|x86_64 ...]   (default: what this machine tests)
# On Linux, `native` alone is the whole Linux side (the program, its tests and
# its .deb) and needs only what `scripts/setup.sh linux` installs.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

jobs=$(nproc)
builds=("$@")
((${#builds[@]})) || read -r -a builds <<<"$(scripts/wine-build --tested)"

for build in "${builds[@]}"; do
  toolchain=()
  [ "$build" = native ] || toolchain=(-DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-$build.cmake")
  echo "== build $build"
  cmake -S . -B "build/$build" -DCMAKE_BUILD_TYPE=Release "${toolchain[@]}" >/dev/null
  cmake --build "build/$build" -j "$jobs"
done
