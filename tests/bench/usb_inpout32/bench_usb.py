"""Hold error and start-up of presses through the USB port library (and its
chip keeper) on the stand-in chip, beside the same presses through the port
simulator and, when ZELK_BENCH_USB_EARLIER names one, through another build
of the library (e.g. one that drives the chip in the program's own process),
taken in turns in one run (not a test; run by hand after the fixture made the
prefix, e.g. `ctest -R usb_wine_prefix`):
    [ZELK_BENCH_USB_EARLIER=path/inpout32.dll] python3 tests/bench/usb_inpout32/bench_usb.py [PRESSES]
hold error: the press byte's pin state (chip) or trace line (port) to the
release's, less the 100 ms of profile mode; start: the process start to
that first write of a press byte. min / median / max, ms."""
import os
import statistics
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "usb_inpout32"))
import usb_harness  # noqa: E402
from usb_harness import FT232R, FTDI, harness  # noqa: E402


def figures(values):
    return f"{min(values):7.2f} / {statistics.median(values):7.2f} / {max(values):7.2f}"


def chip_press(library):
    harness.LIBRARY_FILES["usb"] = library
    run = usb_harness.run(["-p", "1"], chips=f"{FTDI}:{FT232R}:A1", device=f"s:{FTDI}:{FT232R}:A1")
    (_, start, end), = usb_harness.presses(run.chip)
    return (end - start) * 1000 - harness.HOLD_MS, (start - run.started) * 1000


def main():
    presses = int(sys.argv[1]) if len(sys.argv) > 1 else 20
    libraries = {"chip": usb_harness.USB_LIBRARY}
    if os.environ.get("ZELK_BENCH_USB_EARLIER"):
        libraries["chip, earlier library"] = Path(os.environ["ZELK_BENCH_USB_EARLIER"])
    columns = {name: {"hold": [], "start": []} for name in [*libraries, "port"]}
    for _ in range(presses):
        for name, library in libraries.items():
            hold, start = chip_press(library)
            columns[name]["hold"].append(hold)
            columns[name]["start"].append(start)
        run = harness.run_program(["-p", "1"])
        press, release = run.trace
        columns["port"]["hold"].append((release.time - press.time) * 1000 - harness.HOLD_MS)
        columns["port"]["start"].append((press.time - run.started) * 1000)
    print(f"{presses} presses each, min / median / max in ms")
    for name, values in columns.items():
        print(f"{name:24} hold error {figures(values['hold'])}   start-write {figures(values['start'])}")


if __name__ == "__main__":
    main()
