"""The press through an emulated USB chip beside the simulated parallel port,
in the same run, alternating: each hold's error (release - press - 100 ms)
and the time from the program's start to its first write (the chip: its
set-up's first pin write; the port: the press byte). Run as root with
Debian's python3:
    /usr/bin/python3 tests/bench/linux/bench_usb_chip.py [RUNS]
Never run by CTest."""
import statistics
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "linux" / "e2e"))
import chip_harness as c  # noqa: E402
import linux_harness as h  # noqa: E402


def figures(name, values):
    values = sorted(values)
    print(f"{name:34s} min {values[0]:7.2f}  median {statistics.median(values):7.2f}  "
          f"p90 {values[int(len(values) * 0.9)]:7.2f}  max {values[-1]:7.2f} ms")


def main(runs):
    bed = c.ChipTestbed()
    chip = bed.add()
    env = bed.env(str(c.SOCKETS_KEPT))
    chip_hold, chip_start, port_hold, port_start = [], [], [], []
    for _ in range(runs):
        mark = len(chip.snapshot())
        run = h.run_program(["-p", "3"], settings=c.chip_ini(c.NAMED), env=env)
        assert run.exit_code == 0, run.describe()
        events = chip.snapshot()[mark:]
        writes = [e for e in events if e.kind == "write"]
        press = next(w for w in writes if w.value != 0xFF)
        release = next(w for w in writes if w.time > press.time)
        chip_hold.append((release.time - press.time) * 1000 - h.HOLD_MS)
        chip_start.append((writes[0].time - run.started) * 1000)
        run = h.run_program(["-p", "3"])
        assert run.exit_code == 0, run.describe()
        press, release = run.writes
        port_hold.append((release.time - press.time) * 1000 - h.HOLD_MS)
        port_start.append((press.time - run.started) * 1000)
    print(f"{runs} runs each")
    figures("hold error, USB chip", chip_hold)
    figures("hold error, parallel port", port_hold)
    figures("start to first write, USB chip", chip_start)
    figures("start to press byte, parallel port", port_start)
    bed.close()


if __name__ == "__main__":
    main(int(sys.argv[1]) if len(sys.argv) > 1 else 30)
