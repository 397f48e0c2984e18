"""The USB port library called as any program may call it (port_calls):
Inp32 reads the chip's pins; other addresses reach no chip (writes ignored,
reads 0xff, each said once); let go of, or at the end of the process, every
line goes high and the chip is closed."""
import os
import shutil
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

import usb_harness
from usb_harness import BOX_CAPTION, FT232R, FTDI, harness

PORT_CALLS = Path(os.environ.get("ZELK_TEST_USB_PORT_CALLS",
                                 harness.BUILD / "tests" / "usb_inpout32" / "port_calls.exe"))
A1 = f"{FTDI}:{FT232R}:A1"
NAMED = f"s:{FTDI}:{FT232R}:A1"


def call(*calls, chips=A1, ini=None, boxes=0):
    """port_calls with the library in a scratch folder; (stdout lines, said
    lines, boxes, chip trace)."""
    root = Path(tempfile.mkdtemp(prefix="zelk_usb_calls_"))
    try:
        shutil.copy2(usb_harness.USB_LIBRARY, root / "inpout32.dll")
        usb_harness.beside_library(root)
        shutil.copy2(PORT_CALLS, root / "port_calls.exe")
        (root / "ZELK4p.ini").write_text(ini or usb_harness.settings(NAMED), newline="")
        trace = root / "chip.txt"
        env = dict(os.environ, ZELK_TEST_FTDI_CHIPS=chips, ZELK_TEST_FTDI_TRACE=harness.windows_path(trace))
        harness.ensure_display()
        with open(root / "out", "wb") as out, open(root / "err", "wb") as err:
            proc = subprocess.Popen(harness.wine_command(root / "port_calls.exe", root / "inpout32.dll", *calls),
                                    cwd=root, env=env, stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                    start_new_session=True)
        deadline = time.monotonic() + harness.RUN_TIMEOUT
        met = []
        try:
            for _ in range(boxes):
                box = harness._next_box(proc, deadline, "OK")
                if box is None:
                    break
                met.append(box)
            proc.wait(timeout=max(1.0, deadline - time.monotonic()))
        finally:
            if proc.poll() is None:
                harness._kill(proc)
                proc.wait()
        stdout = (root / "out").read_bytes().decode("latin-1").replace("\r\n", "\n").splitlines()
        stderr = (root / "err").read_bytes().decode("latin-1").replace("\r\n", "\n").splitlines()
        return stdout, stderr, met, usb_harness.read_chip_trace(trace)
    finally:
        shutil.rmtree(root, ignore_errors=True)


OTHER_OUT = ("Out32 on 0x0378 reaches no chip: only the data register at 0x0278 (port address in .\\ZELK4p.ini) "
             "is on the chip's pins")
OTHER_IN = ("Inp32 on 0x0379 reaches no chip: only the data register at 0x0278 (port address in .\\ZELK4p.ini) "
            "is on the chip's pins")


@harness.require_tools(PORT_CALLS, usb_harness.USB_LIBRARY, usb_harness.KEEPER, usb_harness.FTD2XX, harness.WINPROBE)
class LibraryTest(unittest.TestCase):
    def test_inp32_reads_the_pins(self):
        out, said, _, trace = call("in", "0x278", "out", "0x278", "0xf7", "in", "0x278", "out", "0x278", "0xff",
                                   "in", "0x278", "free")
        self.assertEqual(out, ["in.0x0278=0xff", "in.0x0278=0xf7", "in.0x0278=0xff", "freed=1"], trace)
        self.assertEqual([e.event for e in trace if e.event.startswith("read")],
                         ["read 0xff", "read 0xf7", "read 0xff"], trace)
        self.assertEqual(said, [])

    def test_other_addresses_reach_no_chip(self):
        out, said, boxes, trace = call("out", "0x278", "0xfe", "out", "0x378", "0x00", "out", "0x378", "0x00",
                                       "in", "0x379", "in", "0x379", "in", "0x278", "free", boxes=2)
        self.assertEqual(out, ["in.0x0379=0xff", "in.0x0379=0xff", "in.0x0278=0xfe", "freed=1"], trace)
        self.assertEqual(said, [f"inpout32: {OTHER_OUT}", f"inpout32: {OTHER_IN}"])
        self.assertEqual([(b["title"], b["text"]) for b in boxes], [(BOX_CAPTION, OTHER_OUT), (BOX_CAPTION, OTHER_IN)])
        self.assertEqual(usb_harness.accepted_writes(trace), [0xFF, 0xFE, 0xFF], trace)

    def test_the_ports_other_registers_reach_no_pins(self):
        # The status and control registers (base+1, base+2) of the port's
        # address, written in the middle of a press: no pin changes, the
        # press stays as it was, and each is said once.
        for offset in (1, 2):
            with self.subTest(address=hex(0x278 + offset)):
                address = f"0x{0x278 + offset:x}"
                out, said, boxes, trace = call("out", "0x278", "0xfb", "out", address, "0x00", "out", address, "0xff",
                                               "in", "0x278", "out", "0x278", "0xff", "free", boxes=1)
                text = OTHER_OUT.replace("0x0378", f"0x{0x278 + offset:04x}")
                self.assertEqual(out, ["in.0x0278=0xfb", "freed=1"], trace)
                self.assertEqual(said, [f"inpout32: {text}"])
                self.assertEqual([(b["title"], b["text"]) for b in boxes], [(BOX_CAPTION, text)])
                self.assertEqual(usb_harness.accepted_writes(trace), [0xFF, 0xFB, 0xFF, 0xFF], trace)
                self.assertEqual([byte for byte, _, _ in usb_harness.presses(trace)], [0xFB], trace)

    def test_let_go_is_answered_once_255_is_on_the_pins(self):
        # The chip takes the 255 of the let-go 300 ms late: FreeLibrary
        # returns only once it is on the pins, so a keeper that answered
        # first would be seen here with the line still low.
        from test_keeper import Started
        run = Started("out", "0x278", "0xfb", "free", "sleep", "3000", chips=f"{A1},late=3:300")
        try:
            usb_harness.wait_for("FreeLibrary's return", lambda: "freed=1" in (run.root / "out").read_text())
            trace = run.chip()
            self.assertEqual(usb_harness.pin_states(trace)[-1][1], 0xFF, trace)
            self.assertEqual([byte for byte, _, end in usb_harness.presses(trace)], [0xFB], trace)
            self.assertEqual(run.proc.wait(timeout=60), 0)
        finally:
            run.cleanup()

    def test_lines_go_high_and_the_chip_closes_at_the_end(self):
        # Let go of by FreeLibrary, or still loaded when the process ends.
        for calls in (["out", "0x278", "0xfb", "free"], ["out", "0x278", "0xfb"]):
            with self.subTest(calls=calls):
                _, said, _, trace = call(*calls)
                chip = [e.event for e in trace if e.chip == "A1"]
                self.assertEqual(chip[-3:], ["write 0xff", "pins 0xff", "close"], trace)
                self.assertEqual([byte for byte, _, end in usb_harness.presses(trace)], [0xFB], trace)
                self.assertEqual(said, [])

    def test_a_chip_never_opened_is_left_alone(self):
        # A program that only loads the library (zelk_ctrl -h) does not touch the chip.
        out, said, _, trace = call("free")
        self.assertEqual((out, said, [e for e in trace if e.chip != "-"]), (["freed=1"], [], []))


if __name__ == "__main__":
    unittest.main()
