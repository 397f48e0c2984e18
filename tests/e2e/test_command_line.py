"""The command line's texts and refusals: exact standard output with CRLF
line ends, exit status 0, and no port write."""
import unittest

import harness
from harness import (HELP_LINES, MISSING_NUMBER, PROGRAM, REFUSED_NUMBER, SIMULATOR, TOO_LARGE_NUMBER,
                     USAGE_HINT_LINES)


def unknown(word):
    return [f"Unknown option: '{word}'", *USAGE_HINT_LINES]


# arguments -> the exact lines on standard output; nothing is pressed in any of them
TEXT_CASES = [
    (["-h"], HELP_LINES),
    (["--help"], HELP_LINES),
    (["-h", "-x"], HELP_LINES),             # words after -h are not read
    (["-v", "-h"], HELP_LINES),
    (["-p", "4", "-h"], HELP_LINES),        # -h stops the run before any press
    (["-x"], unknown("-x")),
    (["-p4"], unknown("-p4")),
    (["--profile=4"], unknown("--profile=4")),
    (["-vl"], unknown("-vl")),
    (["-P", "4"], unknown("-P")),           # the run stops at -P; "4" is never read
    (["--Help"], unknown("--Help")),
    (["--prof", "4"], unknown("--prof")),
    (["-V"], unknown("-V")),
    ([""], unknown("")),                     # an empty word shows two quotes with nothing between
    (["-p", "4", "-x"], unknown("-x")),     # nothing is pressed
    (["-x", "-h"], unknown("-x")),
    (["-p"], [MISSING_NUMBER]),
    (["-v", "--profile"], [MISSING_NUMBER]),
    (["-p", "-v"], [REFUSED_NUMBER]),       # -v is taken as the number
    (["-p", "3", "-p"], [MISSING_NUMBER]),
    (["-p", "0", "-x"], [REFUSED_NUMBER]),  # the refusal stops the loop
]

# profile words that are refused with the "greater then 0" text
REFUSED_WORDS = ["4x", "x4", "4.0", "", "4 ", "0", "-1", "-4", "0x0", "0x", "0xg", "x", "+", "-", "--",
                 "0x-4", "4-", "1e1", "04 ", "-2147483649", "- 4"]
# profile words above 8, or beyond the int range: refused, and never wrapped into 1..8
TOO_LARGE_WORDS = ["9", "0x9", "010", "2147483647", "2147483648", "4294967300", "0x100000004", "99999999999999"]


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
        for args, lines in TEXT_CASES:
            with self.subTest(args=args):
                self.check(args, lines)

    def test_refused_profile_numbers(self):
        for word in REFUSED_WORDS:
            with self.subTest(word=word):
                self.check(["-p", word], [REFUSED_NUMBER])

    def test_profile_numbers_above_8(self):
        for word in TOO_LARGE_WORDS:
            with self.subTest(word=word):
                self.check(["--profile", word], [TOO_LARGE_NUMBER])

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
