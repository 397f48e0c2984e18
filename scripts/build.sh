#!/usr/bin/env bash
# Configures and builds the three builds: native (core + unit tests),
# x86_64 (everything, run under Wine by the tests) and i686 (the product).
# Usage: scripts/build.sh [native|x86_64|i686 ...]   (default: all three)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

jobs=$(nproc)
builds=("$@")
((${#builds[@]})) || builds=(native x86_64 i686)

for build in "${builds[@]}"; do
  toolchain=()
  [ "$build" = native ] || toolchain=(-DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-$build.cmake")
  echo "== build $build"
  cmake -S . -B "build/$build" -DCMAKE_BUILD_TYPE=Release "${toolchain[@]}" >/dev/null
  cmake --build "build/$build" -j "$jobs"
done
