"""Benchmarks of zelk_ctrl.exe through zelk_ctrl-window and the Wine port
library (measurements, not tests), on the simulated ppdev port in the
private mount namespace (as root, like bridge_harness.py's tests):
  - hold error in profile mode: release minus press byte, as the simulator
    stamps them on CLOCK_MONOTONIC, minus the 100 ms hold, over N runs of
    `zelk_ctrl-window -p 3`;
  - start to first port write: from just before the launcher is started to
    the press byte (same clock), over the same runs;
  - hold error in window mode: N clicks on P1 to P4 in one window;
  - 255 after a kill: SIGKILL 50 ms into the hold of `zelk_ctrl-window -p 3`,
    then the time from the kill to the release byte the keeper writes.
The first profile-mode run of the benchmark is the cold one (the keeper
and the library loaded for the first time since the Wine server started).
Prints min / median / max, as tests/bench/linux/bench_linux.py does for the
native program (scripts/bench-linux.sh).
Usage: bench_bridge.py [--presses N]   (default 50)"""
import argparse
import os
import signal
import statistics
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "wine_bridge"))

from bridge_harness import BUTTON_BYTES, WindowRun, bridge, holds, probe_ok, run_launcher, MAIN_TITLE
import linux_harness  # noqa: E402  (on the path bridge_harness sets)

HOLD_MS = 100


def row(name, values):
    return f"| {name} | {min(values):.3f} | {statistics.median(values):.3f} | {max(values):.3f} |"


def profile_mode(presses):
    hold_errors, starts = [], []
    for _ in range(presses):
        run = run_launcher(["-p", "3"])
        writes = run.writes
        if run.exit_code != 0 or [w.byte for w in writes] != [0xFB, 0xFF]:
            sys.exit(f"bench: a press failed: {run.describe()}")
        press, release = writes
        hold_errors.append((release.time - press.time) * 1000 - HOLD_MS)
        starts.append((press.time - run.started) * 1000)
    return hold_errors, starts


def window_mode(presses):
    window = WindowRun()
    try:
        for n in range(presses):
            button = n % 4 + 1
            window.click(f"P{button}")
            window.wait_writes(2 * (n + 1))
        pairs = holds(window.trace())
        if [b for b, _ in pairs] != [BUTTON_BYTES[n % 4 + 1] for n in range(presses)]:
            sys.exit(f"bench: window presses went wrong: {pairs}")
        probe_ok("close", "--title", MAIN_TITLE)
        window.wait_exit()
        return [seconds * 1000 - HOLD_MS for _, seconds in pairs]
    finally:
        window.cleanup()


def kill_latency(runs):
    latencies = []
    for _ in range(runs):
        killed = []

        def kill_during_hold(proc):
            deadline = time.monotonic() + 30
            while time.monotonic() < deadline:
                presses = [e for e in linux_harness.read_trace(bridge().machine.trace)
                           if e.what == "PPWDATA" and e.byte != 0xFF]
                if presses:
                    time.sleep(max(0.0, presses[0].time + 0.05 - time.monotonic()))
                    killed.append(time.monotonic())
                    os.kill(proc.pid, signal.SIGKILL)
                    return
                time.sleep(0.002)

        run_launcher(["-p", "3"], while_running=kill_during_hold)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            releases = [e for e in linux_harness.read_trace(bridge().machine.trace)
                        if e.what == "PPWDATA" and e.byte == 0xFF and e.time >= killed[0]]
            if releases:
                latencies.append((releases[0].time - killed[0]) * 1000)
                break
            time.sleep(0.002)
        else:
            sys.exit("bench: no release after a kill")
    return latencies


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--presses", type=int, default=50)
    presses = parser.parse_args().presses
    hold_errors, starts = profile_mode(presses)
    window_errors = window_mode(presses)
    latencies = kill_latency(max(10, presses // 5))
    print(f"{presses} presses through zelk_ctrl-window and the Wine port library, simulated port (ms)\n")
    print("| measure | min | median | max |")
    print("|---|---|---|---|")
    print(row("profile mode: hold error (release - press - 100 ms)", hold_errors))
    print(row("window mode: hold error (release - press - 100 ms)", window_errors))
    print(f"| start of zelk_ctrl-window to first port write, cold (first run) | {starts[0]:.3f} | | |")
    print(row("start of zelk_ctrl-window to first port write, warm", starts[1:]))
    print(row("SIGKILL 50 ms into the hold to the keeper's 255", latencies))


if __name__ == "__main__":
    main()
