"""The unchanged zelk_ctrl.exe presses through the USB port library on
simulated chips: the right pins, held as long as on the port, no line low
while the chip is set up, every line high and the chip closed at the end."""
import unittest

import usb_harness
from usb_harness import FT232R, FT_X, FTDI, harness

TWO_CHIPS = f"{FTDI}:{FT232R}:A1;{FTDI}:{FT_X}:C3;{FTDI}:{FT232R}:B2"

# how the chip is named, the chips present, which one must be pressed
NAMING_CASES = [
    (f"s:{FTDI}:{FT232R}:B2", TWO_CHIPS, "B2"),
    (f"s:0403:6015:C3", TWO_CHIPS, "C3"),
    (f"i:{FTDI}:{FT232R}", TWO_CHIPS, "A1"),
    (f"i:{FTDI}:{FT232R}:0", TWO_CHIPS, "A1"),
    (f"i:{FTDI}:{FT232R}:1", TWO_CHIPS, "B2"),  # the second FT232R, past the FT-X between them
    (f"i:{FTDI}:{FT_X}:0", TWO_CHIPS, "C3"),
    (f"i:{FTDI}:{FT232R}:1", f"{FTDI}:{FT232R}:;{FTDI}:{FT232R}:", "#1"),  # chips without a serial number
    # Chips sharing a serial number: the index's chip, opened where it sits on the bus, not by the serial.
    (f"i:{FTDI}:{FT232R}:1", f"{FTDI}:{FT232R}:A5;{FTDI}:{FT232R}:A5", "A5#1"),
    (f"i:{FTDI}:{FT232R}:0", f"{FTDI}:{FT232R}:A5;{FTDI}:{FT232R}:A5", "A5"),
    # One serial on chips of two kinds: the kind named decides.
    (f"s:{FTDI}:{FT232R}:A5", f"{FTDI}:{FT_X}:A5;{FTDI}:{FT232R}:A5", "A5#1"),
    # A busy chip after the index's counts for nothing.
    (f"i:{FTDI}:{FT232R}:0", f"{FTDI}:{FT232R}:A1;{FTDI}:{FT232R}:B2,busy", "A1"),
]

# The release refused once, as FT_IO_ERROR or as FT_OK with nothing written
# (the set-up's 255 is write 1, the press 2, the release 3): tried again, taken.
REFUSED_ONCE = [f"{FTDI}:{FT232R}:A1,refuse=3", f"{FTDI}:{FT232R}:A1,refuse=3:zero"]


@harness.require_tools(harness.PROGRAM, usb_harness.USB_LIBRARY, usb_harness.KEEPER, usb_harness.FTD2XX)
class PressTest(harness.ProgramTestCase):
    def assertChipPress(self, run, button, chip):
        """One press of `button` on `chip` alone: its pins low on that line
        only, then all high, held about the interval; no other chip opened;
        no low line before the press (the set-up); the chip closed at the end
        with every line high."""
        describe = usb_harness.describe(run)
        self.assertEndedNormally(run)
        self.assertEqual(usb_harness.said(run), [], describe)
        self.assertEqual({e.chip for e in run.chip if e.chip != "-"}, {chip}, describe)
        found = usb_harness.presses(run.chip, chip)
        self.assertEqual([byte for byte, _, _ in found], [harness.BUTTON_BYTES[button]], describe)
        _, start, end = found[0]
        self.assertIsNotNone(end, describe)
        held_ms = (end - start) * 1000
        self.assertEqual(harness.hold_faults([held_ms], spans=[(start, end)]), [], describe)
        self.holds_ms.append(held_ms)
        self.hold_spans.append((start, end))
        events = [e.event for e in run.chip if e.chip == chip]
        self.assertEqual(events[0], "open", describe)
        self.assertEqual(events[-1], "close", describe)
        self.assertEqual(usb_harness.pin_states(run.chip, chip)[-1][1], 0xFF, describe)
        self.assertNothingPressed(run)  # the port simulator is not there

    def test_each_button_presses_its_pin(self):
        for button in range(1, 9):
            with self.subTest(button=button):
                run = usb_harness.run(["-p", str(button)], chips=TWO_CHIPS, device=f"s:{FTDI}:{FT232R}:A1")
                self.assertChipPress(run, button, "A1")
        self.assertHoldsTight()

    def test_the_chip_named_is_the_one_pressed(self):
        for device, chips, chip in NAMING_CASES:
            with self.subTest(device=device, chips=chips):
                run = usb_harness.run(["-p", "3"], chips=chips, device=device)
                self.assertChipPress(run, 3, chip)

    def test_a_release_refused_once_is_tried_again(self):
        for chips in REFUSED_ONCE:
            with self.subTest("release refused once", chips=chips):  # the row of the table of promises
                run = usb_harness.run(["-p", "3"], chips=chips, device=f"s:{FTDI}:{FT232R}:A1")
                self.assertChipPress(run, 3, "A1")
                refused = [e.event for e in run.chip if e.event.startswith("write 0xff refused")]
                self.assertEqual(len(refused), 1, usb_harness.describe(run))

    def test_a_release_refused_slowly_is_still_tried_again(self):
        # The refusal takes longer than the whole span of tries (a loaded
        # machine, a slow chip): the release still gets its second try, so
        # the hold is late by the refusal only, and nothing is said.
        run = usb_harness.run(["-p", "3"], chips=f"{FTDI}:{FT232R}:A1,refuse=3:slow", device=f"s:{FTDI}:{FT232R}:A1")
        describe = usb_harness.describe(run)
        self.assertEndedNormally(run)
        self.assertEqual(usb_harness.said(run), [], describe)
        writes = [e.event for e in run.chip if e.event.startswith("write ")]
        # The set-up's 255, the press, the refusal, the retry taken (then the close's own 255).
        self.assertEqual(writes[:4], ["write 0xff", "write 0xfb", "write 0xff refused FT_IO_ERROR", "write 0xff"],
                         describe)
        self.assertEqual(set(writes[4:]), {"write 0xff"}, describe)
        self.assertEqual(usb_harness.pin_states(run.chip, "A1")[-1][1], 0xFF, describe)

    def test_a_press_the_chip_takes_late_is_held_as_long_as_asked(self):
        # The chip takes the press byte 300 ms late, within the write's 1 s
        # time-out: the hold is counted from the write's return, so the
        # release comes a whole hold after the press reached the pins.
        run = usb_harness.run(["-p", "3"], chips=f"{FTDI}:{FT232R}:A1,late=2:300", device=f"s:{FTDI}:{FT232R}:A1")
        self.assertChipPress(run, 3, "A1")

    def test_no_line_goes_low_while_the_chip_is_set_up(self):
        # The stand-in's latch holds 0 when plugged in and after a reset:
        # any output switched on before 255 is in the latch shows as low pins.
        run = usb_harness.run(["-p", "2"], chips=f"{FTDI}:{FT232R}:A1", device=f"s:{FTDI}:{FT232R}:A1")
        describe = usb_harness.describe(run)
        states = usb_harness.pin_states(run.chip)
        first_low = next(i for i, (_, pins) in enumerate(states) if pins != 0xFF)
        self.assertEqual(states[first_low][1], 0xFD, describe)
        self.assertGreater(first_low, 0, describe)
        # The outputs were switched on before the press: bit-bang with every pin an output.
        events = [e.event for e in run.chip]
        self.assertIn("mode 0x01 mask 0xff", events[:events.index("write 0xfd")], describe)

    def test_the_address_in_the_settings_is_the_chips(self):
        for address, port in (("0x378", 0x378), ("888", 0x378), ("0xd010", 0xD010)):
            with self.subTest(address=address):
                run = usb_harness.run(["-v", "-p", "1"], chips=f"{FTDI}:{FT232R}:A1",
                                      device=f"s:{FTDI}:{FT232R}:A1", address=address)
                self.assertChipPress(run, 1, "A1")
                self.assertEqual(run.lines[0], f"Using port address: 0x{port:x}", usb_harness.describe(run))


if __name__ == "__main__":
    unittest.main()
