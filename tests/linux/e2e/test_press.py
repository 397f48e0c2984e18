"""Presses through the simulated port: the button's byte, then 255 about
100 ms later, inside one claim of the port that is released afterwards."""
import unittest

import linux_harness as h


class PressTest(h.LinuxProgramTestCase):
    def test_each_button_writes_its_byte_then_255(self):
        for button in range(1, 9):
            with self.subTest(button=button):
                run = h.run_program(["-p", str(button)])
                self.assertExit(run, 0)
                self.assertOnePress(run, button)
                self.assertEqual((run.stdout, run.stderr), (b"", b""), run.describe())

    def test_accepted_number_forms(self):
        for words, button in ((["-p", "4"], 4), (["--profile", "+4"], 4), (["-p", "04"], 4), (["-p", "0x4"], 4),
                              (["-p", "0X4"], 4), (["-p", " 4"], 4), (["-p", "0xx8"], 8), (["-p", "3", "-p", "5"], 5),
                              (["-p", "2", "-v"], 2)):
            with self.subTest(words=words):
                run = h.run_program(words)
                self.assertExit(run, 0)
                self.assertOnePress(run, button)

    def test_the_hold_is_timed_from_the_press_write(self):
        # Several presses: none short of 100 ms, none more than a little late.
        for _ in range(5):
            run = h.run_program(["-p", "1"])
            self.assertExit(run, 0)
            self.assertOnePress(run, 1)

    def test_nothing_is_left_claimed_or_open(self):
        run = h.run_program(["-p", "6"])
        self.assertExit(run, 0)
        self.assertNotIn("CLOSE while claimed", [e.what for e in run.trace], run.describe())
        self.assertEqual(run.trace[-1].what, "PPRELEASE", run.describe())
        self.assertFalse(any(e.refused for e in run.trace), run.describe())


if __name__ == "__main__":
    unittest.main()
