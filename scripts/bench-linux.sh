#!/usr/bin/env bash
# Benchmarks of the Linux program (measurements, not tests): hold error over
# presses through the simulated ppdev port, and process start to first port
# write, quiet and with two CPU hogs running, and what the guardian that
# releases a vanished program's button costs. Needs root, as the Linux
# end-to-end tests do.
# Usage: scripts/bench-linux.sh [PRESSES]   (default 100)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
presses="${1:-100}"

scripts/setup.sh
scripts/build.sh native >/dev/null

python3 tests/bench/linux/bench_linux.py --presses "$presses"
echo
python3 tests/bench/linux/bench_linux.py --presses "$presses" --hogs 2
echo
build/native/tests/bench/linux/bench_guardian 1000
