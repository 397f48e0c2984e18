"""Hold error and start-up of presses through the USB port library on the
stand-in chip, beside the same presses through the port simulator, taken
in turns in one run (not a test; run by hand after the fixture made the
prefix, e.g. `ctest -R usb_wine_prefix`):
    python3 tests/bench/usb_inpout32/bench_usb.py [PRESSES]
hold error: the press byte's pin state (chip) or trace line (port) to the
release's, less the 100 ms of profile mode; start: the process start to
that first write of a press byte. min / median / max, ms."""
import statistics
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "usb_inpout32"))
import usb_harness  # noqa: E402
from usb_harness import FT232R, FTDI, harness  # noqa: E402


def figures(values):
    return f"{min(values):7.2f} / {statistics.median(values):7.2f} / {max(values):7.2f}"


def main():
    presses = int(sys.argv[1]) if len(sys.argv) > 1 else 20
    chip = {"hold": [], "start": []}
    port = {"hold": [], "start": []}
    for _ in range(presses):
        run = usb_harness.run(["-p", "1"], chips=f"{FTDI}:{FT232R}:A1", device=f"s:{FTDI}:{FT232R}:A1")
        (_, start, end), = usb_harness.presses(run.chip)
        chip["hold"].append((end - start) * 1000 - harness.HOLD_MS)
        chip["start"].append((start - run.started) * 1000)
        run = harness.run_program(["-p", "1"])
        press, release = run.trace
        port["hold"].append((release.time - press.time) * 1000 - harness.HOLD_MS)
        port["start"].append((press.time - run.started) * 1000)
    print(f"{presses} presses each, min / median / max in ms")
    print(f"hold error   stand-in chip {figures(chip['hold'])}   stand-in port {figures(port['hold'])}")
    print(f"start-write  stand-in chip {figures(chip['start'])}   stand-in port {figures(port['start'])}")


if __name__ == "__main__":
    main()
