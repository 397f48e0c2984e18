"""Window mode on the USB port library: a click on a button presses its pin
for the interval; a failure comes in the library's own box while the
program's window stays up and keeps pressing."""
import os
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

import usb_harness
from usb_harness import BOX_CAPTION, FT232R, FTDI, harness

MAIN_TITLE = "  ZELK4p"
A1 = f"{FTDI}:{FT232R}:A1"


class WindowRun:
    """zelk_ctrl in window mode with the USB library beside it."""

    def __init__(self, chips, device, *args):
        harness.ensure_display()
        harness.start_timer_floor()
        self.root = Path(tempfile.mkdtemp(prefix="zelk_usb_window_"))
        shutil.copy2(harness.PROGRAM, self.root / "zelk_ctrl.exe")
        shutil.copy2(usb_harness.USB_LIBRARY, self.root / "inpout32.dll")
        usb_harness.beside_library(self.root)
        (self.root / "ZELK4p.ini").write_text(usb_harness.settings(device), newline="")
        self.trace_path = self.root / "chip.txt"
        env = dict(os.environ, ZELK_TEST_FTDI_CHIPS=chips, ZELK_TEST_FTDI_TRACE=harness.windows_path(self.trace_path))
        with open(self.root / "err", "wb") as err, open(self.root / "out", "wb") as out:
            self.proc = subprocess.Popen(harness.wine_command(self.root / "zelk_ctrl.exe", *args), cwd=self.root,
                                         env=env, stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                         start_new_session=True)
        self.probe("wait-window", "--title", MAIN_TITLE)

    @staticmethod
    def probe(*args):
        result = harness.winprobe(*args)
        if result.exit_code != 0:
            raise AssertionError(f"winprobe {args}: {result.exit_code} {result.values} {result.stderr}")
        return result

    def chip(self):
        return usb_harness.read_chip_trace(self.trace_path)

    def click(self, button):
        self.probe("mouse", "--title", MAIN_TITLE, "--button", button)

    def post_click(self, button):
        """A click posted to the button, wherever other windows lie over it."""
        self.probe("click", "--title", MAIN_TITLE, "--button", button)

    def wait_presses(self, count):
        """The presses once `count` of them have ended."""
        return usb_harness.wait_for(f"{count} presses ended", lambda: (
            lambda found: found if len(found) >= count and found[-1][2] is not None else None)(
                usb_harness.presses(self.chip())))

    def released(self):
        """How many presses the program's event log (-v) has ended."""
        return (self.root / "out").read_bytes().count(b" released on: ")

    def said(self):
        return [line for line in (self.root / "err").read_bytes().decode("latin-1").replace("\r\n", "\n").split("\n")
                if line]

    def close(self):
        if self.proc.poll() is None:
            self.probe("close", "--title", MAIN_TITLE)
            try:
                self.proc.wait(timeout=60)
            except subprocess.TimeoutExpired:
                harness._kill(self.proc)
                self.proc.wait()

    def cleanup(self):
        self.close()
        shutil.rmtree(self.root, ignore_errors=True)


@harness.require_tools(harness.PROGRAM, usb_harness.USB_LIBRARY, usb_harness.KEEPER, usb_harness.FTD2XX, harness.WINPROBE)
class WindowTest(harness.ProgramTestCase):
    def test_clicks_press_their_pins(self):
        run = WindowRun(A1, f"s:{FTDI}:{FT232R}:A1")
        try:
            for count, (button, byte) in enumerate((("P1", 0xFE), ("P4", 0xF7), ("P2", 0xFD)), start=1):
                run.click(button)
                found = run.wait_presses(count)
                self.assertEqual([b for b, _, _ in found], [0xFE, 0xF7, 0xFD][:count], run.chip())
                _, start, end = found[-1]
                self.holds_ms.append((end - start) * 1000)
                self.hold_spans.append((start, end))
            self.assertHoldsTight()
            self.assertEqual(run.said(), [])
            run.close()
            chip = [e.event for e in run.chip() if e.chip == "A1"]
            self.assertEqual(chip.count("open"), 1, chip)  # opened once for every press
            self.assertEqual(chip[-3:], ["write 0xff", "pins 0xff", "close"], chip)
        finally:
            run.cleanup()

    def test_a_failure_comes_in_a_box_of_its_own_while_the_window_stays(self):
        text = "no chip s:0x0403:0x6001:ZZ is present (chips present: s:0x0403:0x6001:A1)"
        run = WindowRun(A1, f"s:{FTDI}:{FT232R}:ZZ", "-v")
        try:
            run.click("P3")
            box = harness.winprobe("message-box", "--timeout", "30", "--press", "none")
            self.assertEqual((box.get("found"), box.get("title"), box.get("text")), ("1", BOX_CAPTION, text), box.values)
            # The box is the library's own: the window answers and presses on while it is up.
            self.assertEqual(WindowRun.probe("dump", "--title", MAIN_TITLE)["enabled"], "1")
            run.post_click("P3")  # the box may lie over the button
            usb_harness.wait_for("the second press ended", lambda: run.released() >= 2)
            WindowRun.probe("message-box", "--hwnd", box["hwnd"], "--press", "OK")
            # Said once: no second box (a check that something does not happen: a short wait).
            self.assertNotEqual(harness.winprobe("message-box", "--timeout", "1.5", "--press", "OK").get("found"), "1")
            self.assertEqual(run.said(), [f"inpout32: {text}"])
            self.assertEqual(usb_harness.presses(run.chip()), [])
        finally:
            run.cleanup()


if __name__ == "__main__":
    unittest.main()
