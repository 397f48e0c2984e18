#!/usr/bin/env python3
"""Benchmarks of the program under Wine (not tests: they only measure).

  hold beyond 100 ms   release write minus press write minus 100 ms, per press
  start to first write time from starting the process to the press byte
  log_write line       one event-log line with flush and commit (bench_log_write)

Usage: bench.py [--presses N] [--log-bench EXE] [--log-lines N]
Paths of the program and the simulator as for the e2e tests (harness.py).
"""
import argparse
import re
import statistics
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "windows" / "e2e"))
import harness  # noqa: E402


def press_runs(args, count):
    holds, starts = [], []
    for i in range(count):
        button = 1 + i % 8
        run = harness.run_program([*args, "-p", str(button)])
        if run.timed_out or len(run.trace) != 2:
            raise SystemExit(f"unexpected run: {run.describe()}")
        press, release = run.trace
        holds.append((release.time - press.time) * 1000 - harness.HOLD_MS)
        starts.append((press.time - run.started) * 1000)
        print(f"\r  {' '.join(args) or 'plain'}: {i + 1}/{count}", end="", file=sys.stderr, flush=True)
    print(file=sys.stderr)
    return holds, starts


def log_write_cost(exe, lines):
    with tempfile.TemporaryDirectory(prefix="zelk_bench_") as d:
        code, out, err = harness.run_captured(harness.wine_command(exe, lines), cwd=d, timeout=600)
    text = out.decode(errors="replace")
    m = re.search(r"(\d+) lines, min ([\d.]+) us, median ([\d.]+) us, p99 ([\d.]+) us, max ([\d.]+) us", text)
    if code != 0 or not m:
        raise SystemExit(f"bench_log_write failed ({code}): {text} {err.decode(errors='replace')}")
    n, lo, med, p99, hi = m.groups()
    return int(n), float(lo), float(med), float(p99), float(hi)


def row(name, unit, n, lo, med, hi):
    print(f"| {name:<40} | {unit:<4} | {n:>5} | {lo:>9.3f} | {med:>9.3f} | {hi:>9.3f} |")


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--presses", type=int, default=100)
    ap.add_argument("--log-bench", help="bench_log_write.exe (skipped when not given or not built)")
    ap.add_argument("--log-lines", type=int, default=2000)
    a = ap.parse_args()

    holds, starts = press_runs([], a.presses)
    vholds, _ = press_runs(["-v", "-l"], max(10, a.presses // 4))

    print(f"| {'measure':<40} | unit | {'n':>5} | {'min':>9} | {'median':>9} | {'max':>9} |")
    print(f"|{'-' * 42}|------|-------|-----------|-----------|-----------|")
    row("hold beyond 100 ms (-p N)", "ms", len(holds), min(holds), statistics.median(holds), max(holds))
    row("hold beyond 100 ms (-v -l -p N)", "ms", len(vholds), min(vholds), statistics.median(vholds),
        max(vholds))
    row("process start to first port write", "ms", len(starts), min(starts), statistics.median(starts),
        max(starts))
    if a.log_bench:
        from pathlib import Path
        if Path(a.log_bench).exists():
            n, lo, med, p99, hi = log_write_cost(a.log_bench, a.log_lines)
            row("log_write line, flush and commit", "us", n, lo, med, hi)
            print(f"(log_write p99: {p99:.1f} us)")
        else:
            print(f"(log_write cost skipped: {a.log_bench} not built)")


if __name__ == "__main__":
    main()
