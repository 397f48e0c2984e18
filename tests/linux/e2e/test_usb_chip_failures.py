"""A USB chip that cannot take the press: malformed in the settings, not
plugged in (the refusal lists those that are), refused by the node's
permissions (the fix is named), unplugged during the hold (said, never
written later), an OUT endpoint that stalls the release; a button on a line
the chip does not bring out."""
import time
import unittest

import chip_harness as c
import linux_harness as h


# The chip (its kind, its product string: None for the kind's own), the
# button, and the line the refusal names (None: the button is pressed).
# FT230X and FT234XD bring out D0 to D3; a chip whose string names none of
# docs/usb-chips.tsv (an EEPROM programmed with a product's name) is taken
# to have all eight.
LINE_CASES = [
    ("FT230X", None, 5, "D4"),
    ("FT230X", None, 8, "D7"),
    ("FT234XD", None, 6, "D5"),
    ("FT230X", None, 4, None),
    ("FT234XD", None, 1, None),
    ("FT231X", None, 8, None),
    ("FT240X", None, 5, None),
    ("FT230X", "ZELK button box", 8, None),
]


class ChipFailureTest(c.ChipTestCase):
    def test_a_button_on_a_line_the_chip_lacks_is_refused_before_the_press(self):
        for kind, product_text, button, line in LINE_CASES:
            with self.subTest(kind=kind, product=product_text, button=button):
                chip = self.fresh_bed().add(kind=kind, serial="ZELKLINE", product_text=product_text)
                name = "s:0x0403:0x6015:ZELKLINE"
                run = self.run_chip(["-v", "-p", str(button)], name=name)
                if line is None:
                    self.assertExit(run, 0)
                    self.assertChipPress(run, chip, button)
                    continue
                self.assertExit(run, 1)
                self.assertEqual(run.lines, [f"Using USB chip: {name}"], run.describe())
                self.assertEqual(run.error_lines, [
                    f"zelk_ctrl: button #{button} needs {line}, which the USB chip {name} does not bring out: it "
                    f"is an {kind}, with D0 to D3 only (buttons #1 to #4); nothing was pressed"], run.describe())
                # Set up with every line high, as always; no press byte, no line low.
                self.assertEqual([w.value for w in chip.writes()], [0xFF], self.describe(run, chip))
                self.assertEqual([e for e in chip.pin_states() if e.value != 0xFF], [], self.describe(run, chip))
                self.assertNothingWritten(run)

    def test_a_malformed_name_is_refused_before_any_chip_is_reached(self):
        chip = self.bed.add()
        for value in ("x:0403:6001", "s:0403:6001", "i:04g3:6001", "d:1", "s:12345:6001:ZELK0001", "i:0403:6001:1001"):
            with self.subTest(value=value):
                run = self.run_chip(["-p", "1"], name=value)
                self.assertExit(run, 1)
                self.assertEqual(len(run.error_lines), 1, run.describe())
                self.assertTrue(run.error_lines[0].startswith(f'zelk_ctrl: error in ./ZELK4p.ini: usb device "{value}"'),
                                run.describe())
                self.assertIn("d:BUS/DEVICE", run.error_lines[0])
                self.assertUntouched(run, chip)
                self.assertNothingWritten(run)

    def test_the_edges_of_the_setting_are_read_as_the_user_guide_says(self):
        """An index up to 1000 is a name (of no chip here); an empty value
        names no chip, so the port takes the press, as without the line.
        (The port is pressed outside the testbed: umockdev's library answers
        its ioctls.)"""
        chip = self.bed.add()
        absent = ("zelk_ctrl: no USB chip i:0x0403:0x6001:1000 is plugged in; the chips plugged in are: "
                  f"{c.NAMED} (bus 001 device 002)")
        cases = [  # the line in the settings, exit status, what is said, whether the port is pressed
            ("usb device=i:0403:6001:1000\n", 1, [absent], False),
            ("usb device=\n", 0, [], True),
            ("usb device=   \n", 0, [], True),
            ("usb device=\nusb device=s:0403:6001:ZELK0001\n", 0, [], True),  # the first of two, as Windows reads
        ]
        for line, status, said, on_port in cases:
            with self.subTest(line=line):
                settings = "[zelk control]\nport address=0x278\n" + line
                if on_port:
                    run = self.run_ending(["-p", "4"], settings=settings)
                else:
                    run = self.run_chip(["-p", "4"], settings=settings)
                self.assertExit(run, status)
                self.assertEqual(run.error_lines, said, run.describe())
                if on_port:
                    self.assertOnePress(run, 4)
                else:
                    self.assertNothingWritten(run)
                    self.assertUntouched(run, chip)

    def test_a_missing_chip_is_refused_with_the_chips_that_are_there(self):
        cases = [  # chips plugged in (kind, serial), what the refusal lists after "zelk_ctrl: no USB chip NAME is plugged in; "
            ([], "no supported chip (0403:6001 (FT232R, FT245R) and 0403:6015 (FT-X)) is plugged in"),
            ([("FT232R", "A50285BI"), ("FT230X", "DQ00ZELK")],
             "the chips plugged in are: {s:0x0403:0x6001:A50285BI (bus 001 device 002), "
             "s:0x0403:0x6015:DQ00ZELK (bus 001 device 003)}"),
        ]
        for plugged, listed in cases:
            with self.subTest(plugged=plugged):
                chips = self.fresh_bed_with(plugged)
                run = self.run_chip(["-v", "-p", "1"])
                self.assertExit(run, 1)
                self.assertEqual(run.lines, [f"Using USB chip: {c.NAMED}"], run.describe())
                (line,) = run.error_lines
                head = f"zelk_ctrl: no USB chip {c.NAMED} is plugged in; "
                self.assertTrue(line.startswith(head), run.describe())
                said = line[len(head):]
                if "{" in listed:  # libusb's order: the same entries, in any order
                    prefix, entries = listed.split("{")
                    self.assertTrue(said.startswith(prefix), run.describe())
                    self.assertEqual(sorted(said[len(prefix):].split(", ")),
                                     sorted(entries.rstrip("}").split(", ")), run.describe())
                else:
                    self.assertEqual(said, listed, run.describe())
                self.assertUntouched(run, *chips)

    def test_a_name_that_fits_two_chips_presses_neither(self):
        """Clones often share a serial number: the name is refused, each chip
        it fits listed by its d: string, which then presses that chip alone."""
        twins = [self.bed.add(serial="A50285BI"), self.bed.add(kind="FT245R", serial="A50285BI")]
        other = self.bed.add(serial="ZELK0001")
        run = self.run_chip(["-p", "1"], name="s:403:6001:A50285BI")
        self.assertExit(run, 1)
        self.assertEqual(run.error_lines, [
            "zelk_ctrl: the USB chip name s:0x0403:0x6001:A50285BI fits 2 chips plugged in: d:001/002, d:001/003; "
            "name one by its d: string (it changes when the chip is plugged in again), or give the chips serial "
            "numbers of their own"], run.describe())
        self.assertUntouched(run, *twins, other)
        self.assertNothingWritten(run)
        for chip in twins:
            with self.subTest(chip=chip.device):
                since = chip.mark()
                before = [len(twin.calls) for twin in twins]
                run = self.run_chip(["-p", "3"], name=f"d:{chip.bus}/{chip.device}")
                self.assertExit(run, 0)
                self.assertNoGlitch(run, chip, since)
                writes = [e.value for e in chip.snapshot()[since[0]:] if e.kind == "write"]
                self.assertEqual(writes, [0xFF, h.BUTTON_BYTES[3], 0xFF], self.describe(run, chip))
                reached = [len(twin.calls) != count for twin, count in zip(twins, before)]
                self.assertEqual(reached, [twin is chip for twin in twins], self.describe(run, *twins))
                self.assertUntouched(run, other)

    def test_a_refused_permission_names_the_fix(self):
        chip = self.bed.add()
        self.bed.allow_other_users()  # the node stays root's, 0644
        run = self.run_chip(["-p", "1"], user=h.NOBODY)
        self.assertExit(run, 1)
        (line,) = run.error_lines
        self.assertIn(f"cannot open the USB chip {c.NAMED} (/dev/bus/usb/001/002): permission denied", line)
        for fix in ("/usr/lib/udev/rules.d/60-zelk-ctrl.rules", "plugdev"):
            self.assertIn(fix, line, run.describe())
        self.assertUntouched(run, chip)

    def test_a_chip_unplugged_during_the_hold_is_said_and_never_written_later(self):
        chip = self.bed.add()

        def unplug_during_hold(proc):
            self.assertTrue(c.pressed(chip), "no press byte")
            time.sleep(0.03)
            self.bed.unplug(chip)

        run = self.run_chip(["-p", "4"], while_running=unplug_during_hold)
        self.assertExit(run, 3)
        # The set-up's 255, the press byte, nothing after the unplug.
        self.assertEqual([w.value for w in chip.writes()], [0xFF, h.BUTTON_BYTES[4]], self.describe(run, chip))
        (line,) = run.error_lines
        self.assertEqual(line, f"zelk_ctrl: the release could not be written to the USB chip {c.NAMED}: "
                               "No such device; button #4 may still be pressed", run.describe())
        # Nothing left behind tries again: no ioctl after the run's end.
        calls = len(chip.calls)
        chip.wait_for(lambda events: False, 0.3)
        self.assertEqual(len(chip.calls), calls, chip.calls)

    def test_a_stalled_release_is_tried_again_or_said(self):
        cases = [  # release transfers the chip stalls, exit status, pins at the end
            (1, 0, 0xFF),  # refused once: a normal press
            (2, 0, 0xFF),
            (10_000, 3, h.BUTTON_BYTES[5]),
        ]
        for stalls, status, last in cases:
            with self.subTest(stalls=stalls):
                chip = self.fresh_bed().add()

                def stall_after_press(proc):
                    self.assertTrue(c.pressed(chip), "no press byte")
                    chip.stall(stalls)

                run = self.run_chip(["-p", "5"], while_running=stall_after_press)
                self.assertExit(run, status)
                self.assertEqual(chip.pin_states()[-1].value, last, self.describe(run, chip))
                if status == 0:
                    self.assertChipPress(run, chip, 5)
                    self.assertEqual(len([e for e in chip.snapshot() if e.kind == "refused"]), stalls)
                else:
                    self.assertIn("Broken pipe; button #5 may still be pressed", run.stderr.decode(), run.describe())


if __name__ == "__main__":
    unittest.main()
