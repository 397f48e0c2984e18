"""Profile mode: one press of the chosen button, seen in the simulator's trace."""
import unittest

import harness
from harness import PROGRAM, SIMULATOR


# The command lines that reach a press in profile mode.
PROFILE_CASES = [case for case in harness.command_line_cases() if not case["stop_run"] and not case["run_window"]]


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
        self.assertHoldsTight()

    def test_accepted_command_lines_press_their_button_once(self):
        # Number forms, the last -p counting: the table the unit tests read too.
        self.assertTrue(PROFILE_CASES)
        for case in PROFILE_CASES:
            with self.subTest(words=case["words"]):
                run = harness.run_program(case["words"])
                self.assertEndedNormally(run)
                self.assertOnePress(run, case["profile"])
                logged_here = case["verbose"] and not case["logs_opened"]
                self.assertEqual(len(run.lines), 3 if logged_here else 0, run.describe())
        self.assertHoldsTight()

    def test_the_library_is_released_after_the_press_but_not_by_a_stopped_run(self):
        for args, unloads in ((["-p", "2"], ["released"]), (["-h"], ["process exit"]),
                              (["-x"], ["process exit"])):
            with self.subTest(args=args):
                run = harness.run_program(args)
                self.assertEndedNormally(run)
                self.assertEqual(run.unloads, unloads, run.describe())

    def test_press_starts_within_the_run_and_ends_before_exit(self):
        run = harness.run_program(["-p", "1"])
        press, release = self.assertOnePress(run, 1)
        self.assertLess(run.started, press.time)
        self.assertLess(release.time, run.ended)


if __name__ == "__main__":
    unittest.main()
