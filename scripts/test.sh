#!/usr/bin/env bash
# Runs every test: installs what is missing, builds what this machine tests, starts
# a virtual display when none is set, and runs CTest in each build.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

scripts/setup.sh
scripts/build.sh

if [ -z "${DISPLAY:-}" ]; then
  display=:$((90 + RANDOM % 100))
  Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  trap 'kill $xvfb 2>/dev/null || true' EXIT
  export DISPLAY=$display
  for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
fi

# Make the Wine prefix before the first test, so no test pays for it.
scripts/wine-run cmd.exe /c exit >/dev/null 2>&1 || true

status=0
read -r -a builds <<<"$(scripts/wine-build --tested)"
for build in "${builds[@]}"; do
  echo "== tests: $build"
  (cd "build/$build" && ctest --output-on-failure --timeout 300) || status=1
done
exit $status
