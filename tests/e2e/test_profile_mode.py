"""Profile mode: one press of the chosen button, seen in the simulator's trace."""
import unittest

import harness
from harness import PROGRAM, SIMULATOR


@harness.require_tools(PROGRAM, SIMULATOR)
class ProfileModeTest(harness.ProgramTestCase):
    def test_each_button_writes_its_byte_then_255(self):
        for button in range(1, 9):
            with self.subTest(button=button):
                run = harness.run_program(["-p", str(button)])
                self.assertEndedNormally(run)
                self.assertOnePress(run, button)
                self.assertEqual(run.stdout, b"")  # silent without -v
                self.assertEqual(run.logs, {})

    def test_accepted_number_forms_press_button_4(self):
        for word in ["4", "+4", "04", "0004", "0x4", "0X4", "0x04", "0xx4", "0XxX4", "0x0x4", "0x+4", " 4"]:
            with self.subTest(word=word):
                run = harness.run_program(["--profile", word])
                self.assertEndedNormally(run)
                self.assertOnePress(run, 4)
                self.assertEqual(run.stdout, b"")

    def test_the_last_profile_counts(self):
        for args, button in ((["-p", "3", "-p", "5"], 5), (["-p", "8", "--profile", "1"], 1),
                             (["-p", "2", "-v", "-p", "7"], 7)):
            with self.subTest(args=args):
                run = harness.run_program(args)
                self.assertEndedNormally(run)
                self.assertOnePress(run, button)

    def test_press_starts_within_the_run_and_ends_before_exit(self):
        run = harness.run_program(["-p", "1"])
        press, release = self.assertOnePress(run, 1)
        self.assertLess(run.started, press.time)
        self.assertLess(release.time, run.ended)


if __name__ == "__main__":
    unittest.main()
