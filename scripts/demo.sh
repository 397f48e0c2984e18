#!/usr/bin/env bash
# The program's main job, tried safely: profile mode under Wine against the
# port SIMULATOR (no hardware is touched). Prints the event log and every
# byte that reached the simulated port, with its time.
# Usage: scripts/demo.sh [BUTTON]   (default 3)
# ZELK_DEMO_BUILD=DIR uses a build that is already made (the tests do).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
button="${1:-3}"

build="${ZELK_DEMO_BUILD:-}"
if [ -z "$build" ]; then
  scripts/setup.sh
  wine_build=$(scripts/wine-build)
  scripts/build.sh "$wine_build" >/dev/null
  build=build/$wine_build
fi

run=$(mktemp -d)
trap 'rm -rf "$run"' EXIT
cp "$build/src/windows/zelk_ctrl.exe" "$build/sim/inpout32.dll" "$run/"
export ZELK_PORT_TRACE="$run/port-trace.txt"

echo "\$ zelk_ctrl -v -p $button"
(cd "$run" && "$OLDPWD/scripts/wine-run" ./zelk_ctrl.exe -v -p "$button" | tr -d '\r')

echo
# A refused button writes nothing, so the simulator may not have made its trace.
if [ ! -s "$ZELK_PORT_TRACE" ]; then
  echo "Nothing was written to the simulated port."
  exit 0
fi
echo "Bytes written to the simulated port:"
python3 - "$ZELK_PORT_TRACE" <<'PY'
import sys
rows = [line.split() for line in open(sys.argv[1])]
start = float(rows[0][0])
for stamp, _, address, data in rows:
    print(f"  +{(float(stamp) - start) * 1000:8.3f} ms  Out32({address}, {data})")
PY
