"""Runs the unchanged zelk_ctrl.exe on the USB port library (src/usb_inpout32)
and the stand-in ftd2xx.dll (sim/ftd2xx) under Wine, for the tests here.

The stand-in lies in the system folder of a Wine prefix of these tests
alone (made once per test run by prepare_prefix.py, the CTest fixture
usb_wine_prefix), so the prefix the other tests share never gets an
ftd2xx.dll. The chips present and the stand-in's trace go through
ZELK_TEST_FTDI_CHIPS and ZELK_TEST_FTDI_TRACE (sim/ftd2xx/ftd2xx.cpp). The
rest (runs, message boxes, holds) is the end-to-end harness's.
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
from dataclasses import dataclass
from pathlib import Path

HERE = Path(__file__).resolve().parent
REPO = HERE.parents[1]
for folder in (REPO / "tests" / "windows" / "e2e", REPO / "tests" / "e2e"):
    if (folder / "harness.py").exists():
        sys.path.insert(0, str(folder))
        break
import harness  # noqa: E402  (runs, winprobe, holds)

sys.path.insert(0, str(REPO / "tests" / "cases"))
from polling import wait_for  # noqa: E402,F401  (usb_harness.wait_for, as the tests call it)

USB_LIBRARY = Path(os.environ.get("ZELK_TEST_USB_LIBRARY", harness.BUILD / "usb_inpout32" / "inpout32.dll"))
KEEPER = Path(os.environ.get("ZELK_TEST_USB_KEEPER", USB_LIBRARY.parent / "zelk-chip-keeper.exe"))
FTD2XX = Path(os.environ.get("ZELK_TEST_FTD2XX", harness.BUILD / "sim" / "ftd2xx" / "ftd2xx.dll"))
PREFIX = Path(os.environ.get("ZELK_TEST_USB_PREFIX", harness.BUILD / "tests" / "usb_inpout32" / "wine"))

# Every Wine start of these tests (the program, winprobe, timer_floor) in the private prefix.
os.environ["WINEPREFIX"] = str(PREFIX)
harness.LIBRARY_FILES["usb"] = USB_LIBRARY

BOX_CAPTION = "inpout32.dll"
FTDI = "0x0403"
FT232R = "0x6001"
FT_X = "0x6015"


def settings(device=None, address="0x278"):
    """ZELK4p.ini text with these lines (None: the line left out)."""
    lines = ["[zelk control]"]
    if address is not None:
        lines.append(f"port address={address}")
    if device is not None:
        lines.append(f"usb device={device}")
    return "".join(line + "\r\n" for line in lines)


def pe_is_64_bit(path):
    data = Path(path).read_bytes()
    machine = struct.unpack_from("<H", data, struct.unpack_from("<I", data, 0x3C)[0] + 4)[0]
    return machine == 0x8664


def system_folder():
    """Where a library of the stand-in's width is looked for: a 64-bit
    prefix keeps 32-bit system libraries in syswow64."""
    windows = PREFIX / "drive_c" / "windows"
    return windows / ("system32" if pe_is_64_bit(FTD2XX) else "syswow64")


def install_standin():
    shutil.copy2(FTD2XX, system_folder() / "ftd2xx.dll")


class no_ftd2xx:
    """The prefix without ftd2xx.dll for the time of a `with` block (the
    tests here hold the prefix alone: RESOURCE_LOCK usb_prefix)."""

    def __enter__(self):
        (system_folder() / "ftd2xx.dll").unlink(missing_ok=True)

    def __exit__(self, *exc):
        install_standin()


# ------------------------------------------------------------- the trace --

@dataclass(frozen=True)
class ChipEvent:
    time: float
    chip: str    # serial, #position, or - for the stand-in itself
    event: str


CHIP_LINE = re.compile(r"^(\d+\.\d{6}) (\S+) (.+)$")


def read_chip_trace(path):
    if not Path(path).exists():
        return []
    events = []
    for line in Path(path).read_text().splitlines():
        m = CHIP_LINE.match(line)
        if not m:
            raise AssertionError(f"malformed chip trace line {line!r}")
        events.append(ChipEvent(float(m.group(1)), m.group(2), m.group(3)))
    return events


def pin_states(events, chip=None):
    """[(time, pins)] of every pin state the stand-in traced."""
    return [(e.time, int(e.event.split()[1], 16)) for e in events
            if e.event.startswith("pins ") and (chip is None or e.chip == chip)]


def accepted_writes(events, chip=None):
    return [int(e.event.split()[1], 16) for e in events
            if e.event.startswith("write ") and "refused" not in e.event and "timed out" not in e.event
            and (chip is None or e.chip == chip)]


def presses(events, chip=None):
    """[(byte, start, end)]: each stretch of pin states with a low line,
    from its first state to the next all-high one (end None: never)."""
    found, current = [], None
    for t, pins in pin_states(events, chip):
        if pins != 0xFF and current is None:
            current = (pins, t)
        elif pins == 0xFF and current is not None:
            found.append((current[0], current[1], t))
            current = None
    if current is not None:
        found.append((current[0], current[1], None))
    return found


# ------------------------------------------------------------------ runs --

def beside_library(folder):
    """The chip keeper, which the library starts from its own folder."""
    shutil.copy2(KEEPER, Path(folder) / KEEPER.name)


def run(args, *, chips, device=None, address="0x278", ini=None, boxes=0, timeout=None, extra_files=None):
    """zelk_ctrl ARGS with the USB library beside it, these chips present
    (ZELK_TEST_FTDI_CHIPS form) and ZELK4p.ini naming `device` (or the
    whole text `ini`), `extra_files` (name -> bytes) beside the program. The Run of harness.run_program, with .chip: the
    stand-in's trace."""
    handle, name = tempfile.mkstemp(prefix="zelk_chip_trace_", suffix=".txt")
    os.close(handle)
    trace = Path(name)
    trace.unlink()
    try:
        env = {"ZELK_TEST_FTDI_CHIPS": chips, "ZELK_TEST_FTDI_TRACE": harness.windows_path(trace)}
        files = {KEEPER.name: KEEPER.read_bytes(), **(extra_files or {})}
        result = harness.run_program(args, library="usb", settings=ini if ini is not None else settings(device, address),
                                     boxes=boxes, env=env, timeout=timeout, extra_files=files)
        result.chip = read_chip_trace(trace)
        return result
    finally:
        trace.unlink(missing_ok=True)
        state_file(trace).unlink(missing_ok=True)


def state_file(trace):
    """Where the stand-in keeps its chips' state beside the trace."""
    return Path(str(trace) + ".state")


def said(result):
    """The library's lines on standard error (CRLF or LF ends)."""
    return [line for line in result.stderr.decode("latin-1").replace("\r\n", "\n").split("\n") if line]


def describe(result):
    return result.describe() + f", chip trace {[(e.chip, e.event) for e in getattr(result, 'chip', [])]!r}"


def wine(exe, *args, cwd=None, env=None, timeout=60):
    return harness.run_captured(harness.wine_command(exe, *args), timeout=timeout, cwd=cwd,
                                env=dict(os.environ, **(env or {})))
