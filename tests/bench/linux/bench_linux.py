"""Benchmarks of the Linux program (measurements, not tests), through the
simulated ppdev port in a private mount namespace (as root, like the tests):
  - hold error: the time between the press byte and the release byte, as
    the simulator stamps them on CLOCK_MONOTONIC, minus the 100 ms hold;
  - start to first port write: from just before the process is started to
    the press byte (same clock), for the program and, run for run beside it,
    for minimal_press (open, claim, press: the least a press can cost), with
    the ratio of the two medians;
Prints min / median / 95th percentile / max over the presses, on a quiet
machine or with --hogs N processes that keep N CPUs busy meanwhile.
Usage: bench_linux.py [--presses N] [--hogs N]   (scripts/bench-linux.sh)"""
import argparse
import statistics
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "linux" / "e2e"))
import linux_harness as h  # noqa: E402

MINIMAL_PRESS = h.BUILD / "tests" / "bench" / "linux" / "minimal_press"


def row(name, values):
    p95 = statistics.quantiles(values, n=20, method="inclusive")[-1]
    return f"| {name} | {min(values):.3f} | {statistics.median(values):.3f} | {p95:.3f} | {max(values):.3f} |"


def start_hogs(count):
    return [subprocess.Popen([sys.executable, "-c", "while True: pass"]) for _ in range(count)]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--presses", type=int, default=100)
    parser.add_argument("--hogs", type=int, default=0, help="busy processes running meanwhile")
    options = parser.parse_args()
    presses = options.presses

    hogs = start_hogs(options.hogs)
    try:
        hold_errors, starts, minimal_starts = measure(presses)
    finally:
        for hog in hogs:
            hog.kill()
            hog.wait()

    load = f", {options.hogs} CPU hogs running" if options.hogs else ""
    print(f"{presses} presses of button 3 through the simulated port (ms){load}\n")
    print("| measure | min | median | p95 | max |")
    print("|---|---|---|---|---|")
    print(row("hold error (release - press - 100 ms)", hold_errors))
    print(row("process start to first port write", starts))
    print(row("minimal_press: start to first port write", minimal_starts))
    print(f"\nstart to press byte, program / minimal_press (medians): "
          f"{statistics.median(starts) / statistics.median(minimal_starts):.2f}")


def one_press(program=None):
    run = h.run_program(["-p", "3"], program=program)
    writes = run.writes
    if run.exit_code != 0 or [w.byte for w in writes] != [0xFB, 0xFF]:
        sys.exit(f"bench: a press failed: {run.describe()}")
    press, release = writes
    return (release.time - press.time) * 1000 - h.HOLD_MS, (press.time - run.started) * 1000


def measure(presses):
    """The program and minimal_press in turn, so both meet the same load."""
    hold_errors, starts, minimal_starts = [], [], []
    for _ in range(presses):
        hold_error, start = one_press()
        hold_errors.append(hold_error)
        starts.append(start)
        minimal_starts.append(one_press(MINIMAL_PRESS)[1])
    return hold_errors, starts, minimal_starts


if __name__ == "__main__":
    main()
