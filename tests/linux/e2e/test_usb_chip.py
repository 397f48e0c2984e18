"""The press on a USB bit-bang chip's pins: every button, the chip named in
each of libftdi's string forms among other chips that are never reached,
no line low while setting up from any state the chip can be left in (a run
before, another program, its serial function), the log's line naming the chip."""
import re
import unittest

import chip_harness as c
import linux_harness as h
from ftdi_chip import BITMODE_RESET

# What the chip was left in before the run, as FtdiChip.leave()'s arguments
# (None: as it comes from the factory: serial function, lines at rest).
STARTING_STATES = [
    ("fresh", None),
    ("bit-bang, outputs on, 255 latched (as every run leaves it)", {}),
    ("bit-bang, outputs on, a line left low", {"latch": 0xFB}),
    ("bit-bang, outputs on, every line low", {"latch": 0x00}),
    ("bit-bang, four outputs, 0 latched", {"mask": 0x0F, "latch": 0x00}),
    ("serial function, RTS# and DTR# low", {"mode": BITMODE_RESET, "rts": True, "dtr": True}),
]


class ChipPressTest(c.ChipTestCase):
    def test_each_button_presses_its_pin_for_the_hold(self):
        for button in range(1, 9):
            with self.subTest(button=button):
                chip = self.bed.add(serial=f"ZELK000{button}")
                run = self.run_chip(["-v", "-p", str(button)], name=f"s:0403:6001:ZELK000{button}")
                self.assertExit(run, 0)
                self.assertChipPress(run, chip, button)
                self.assertNothingWritten(run)  # the parallel port is left alone
                self.assertEqual(run.lines[0], f"Using USB chip: s:0x0403:0x6001:ZELK000{button}", run.describe())
                self.assertEqual(len(run.lines), 3, run.describe())
                self.assertEqual(h.PRESSED.match(run.lines[1]).group(1), str(button), run.describe())
                self.assertEqual(h.RELEASED.match(run.lines[2]).group(1), str(button), run.describe())
                self.bed.unplug(chip)

    def test_no_line_goes_low_on_opening_from_any_state(self):
        """The chip's SIO reset clears its output latch and leaves its bit
        mode: the pins are inputs before anything that could reset them."""
        for state, left in STARTING_STATES:
            for kind, product in (("FT232R", 0x6001), ("FT230X", 0x6015)):
                with self.subTest(state=state, kind=kind):
                    chip = self.fresh_bed().add(kind=kind, serial="ZELKSTART")
                    if left is not None:
                        chip.leave(**left)
                    run = self.run_chip(["-p", "2"], name=f"s:0403:{product:04x}:ZELKSTART")
                    self.assertExit(run, 0)
                    self.assertChipPress(run, chip, 2)

    def test_each_run_after_the_first_opens_the_chip_without_a_glitch(self):
        """Every run leaves the chip in bit-bang, its outputs on and 255
        latched; the next run opens it from there."""
        chip = self.bed.add()
        for button in (1, 6, 8):
            with self.subTest(button=button):
                since = chip.mark()
                run = self.run_chip(["-p", str(button)])
                self.assertExit(run, 0)
                self.assertNoGlitch(run, chip, since)
                writes = [e.value for e in chip.snapshot()[since[0]:] if e.kind == "write"]
                self.assertEqual(writes, [0xFF, h.BUTTON_BYTES[button], 0xFF], self.describe(run, chip))
                self.assertEqual(chip.pin_states()[-1].value, 0xFF, self.describe(run, chip))

    def test_the_chip_named_in_each_form_is_the_one_driven(self):
        # (the settings' string, the chips plugged in as (kind, serial), which of them is named)
        plugged = [("FT232R", "A50285BI"), ("FT232R", None), ("FT230X", "DQ00ZELK"), ("FT232R", "ZELK0001")]
        cases = [
            ("s:0x0403:0x6001:ZELK0001", 3),
            ("s:403:6001:A50285BI", 0),
            ("s:0403:6015:DQ00ZELK", 2),
            ("i:0x0403:0x6015", 2),
            ("d:1/3", 1),
            ("d:001/005", 3),
        ]
        for name, named in cases:
            with self.subTest(name=name):
                chips = self.fresh_bed_with(plugged)
                run = self.run_chip(["-v", "-p", "4"], name=name)  # D3: the FT230X's last line
                self.assertExit(run, 0)
                self.assertChipPress(run, chips[named], 4)
                self.assertUntouched(run, *[chip for at, chip in enumerate(chips) if at != named])

    def test_each_string_the_refusal_lists_names_that_chip(self):
        """What a user copies from the refusal's list drives the chip listed
        with it (i: counts in the order libusb and libftdi list the chips)."""
        plugged = [("FT232R", None), ("FT232R", "A50285BI"), ("FT245R", None), ("FT231X", None),
                   ("FT232R", "A50285BI")]  # clones sharing a serial number: listed by place
        chips = [self.bed.add(kind=kind, serial=serial) for kind, serial in plugged]
        refusal = self.run_chip(["-p", "1"], name="s:0403:6001:NOTHERE")
        self.assertExit(refusal, 1)
        listed = re.findall(r"([sid]:[^ ,]+) \(bus (\d+) device (\d+)\)", refusal.stderr.decode())
        self.assertEqual(sorted(int(device) for _, _, device in listed), [c.device for c in chips], refusal.describe())
        self.assertUntouched(refusal, *chips)
        for text, bus, device in listed:
            with self.subTest(text=text):
                (chip,) = [c for c in chips if (c.bus, c.device) == (int(bus), int(device))]
                before = {id(c): len(c.calls) for c in chips}
                run = self.run_chip(["-p", "7"], name=text)
                self.assertExit(run, 0)
                self.assertEqual([w.value for w in chip.writes()][-2:], [h.BUTTON_BYTES[7], 0xFF], run.describe())
                others = [c for c in chips if c is not chip and len(c.calls) != before[id(c)]]
                self.assertEqual(others, [], run.describe())

    def test_the_log_names_the_chip_as_the_settings_do(self):
        chip = self.bed.add()
        run = self.run_chip(["-v", "-l", "-p", "2"], name="s:403:6001:ZELK0001")
        self.assertExit(run, 0)
        self.assertChipPress(run, chip, 2)
        (log,) = run.logs.values()
        self.assertEqual(log.decode().splitlines()[0], "Using USB chip: s:0x0403:0x6001:ZELK0001", run.describe())


if __name__ == "__main__":
    unittest.main()
