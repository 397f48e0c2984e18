"""The command line's texts and refusals: exact standard output with CRLF
line ends, exit status 0, and no port write."""
import unittest

import harness
from harness import HELP_LINES, MISSING_NUMBER, PROGRAM, REFUSED_NUMBER, SIMULATOR, USAGE_HINT_LINES


def unknown(word):
    return [f"Unknown option: '{word}'", *USAGE_HINT_LINES]


# The runs the command line itself ends: exact texts, nothing pressed.
STOPPED_CASES = [case for case in harness.command_line_cases() if case["stop_run"]]


@harness.require_tools(PROGRAM, SIMULATOR)
class CommandLineTextTest(harness.ProgramTestCase):
    def check(self, args, lines, **run_options):
        run = harness.run_program(args, **run_options)
        self.assertEndedNormally(run)
        self.assertOutput(run, lines)
        self.assertNothingPressed(run)
        self.assertEqual(run.boxes, [], run.describe())
        return run

    def test_texts(self):
        self.assertTrue(STOPPED_CASES)
        for case in STOPPED_CASES:
            with self.subTest(words=case["words"]):
                run = self.check(case["words"], case["printed"])
                # A log file exists from its -l on, even in a stopped run.
                self.assertEqual(bool(run.logs), case["logs_opened"] > 0, run.describe())

    def test_help_needs_no_port_library_and_shows_no_box(self):
        # A box would block the run until pressed: a prompt end proves none came.
        for library in ("none", "no_out32"):
            with self.subTest(library=library):
                self.check(["-h"], HELP_LINES, library=library, timeout=30)

    def test_command_line_errors_need_no_port_library(self):
        for args, lines in ((["-x"], unknown("-x")), (["-p"], [MISSING_NUMBER]), (["-p", "0"], [REFUSED_NUMBER])):
            with self.subTest(args=args):
                self.check(args, lines, library="none", timeout=30)


if __name__ == "__main__":
    unittest.main()
