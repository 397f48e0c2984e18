#!/usr/bin/env bash
# Benchmarks under Wine (measurements, not tests): hold accuracy of profile-mode
# presses, time from process start to the first port write, and the cost of
# one event-log line with flush and commit. Prints a small table.
# Usage: scripts/bench.sh [PRESSES]   (default 100)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
presses="${1:-100}"

scripts/setup.sh
wine_build=$(scripts/wine-build)
scripts/build.sh "$wine_build" >/dev/null

# The benchmark starts its own virtual display when none is set.
python3 tests/bench/windows/bench.py --presses "$presses" \
  --log-bench "$PWD/build/$wine_build/tests/bench/windows/bench_log_write.exe"
