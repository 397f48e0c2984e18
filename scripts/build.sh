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
  # CMake's own progress lines are left out; what the project says (a part
  # not built and why, a warning) is shown, and everything when it fails.
  log=$(mktemp)
  if ! cmake -S . -B "build/$build" -DCMAKE_BUILD_TYPE=Release "${toolchain[@]}" >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    exit 1
  fi
  grep -v -E '^-- +(The (C|CXX|RC) compiler identification|Detecting |Check for working |Checking for module |Looking for |Performing Test |Found |Configuring done|Generating done|Build files have been written)' \
    "$log" || true
  rm -f "$log"
  cmake --build "build/$build" -j "$jobs"
done
