"""The command line of the Linux program: its texts on standard output with
LF line ends, the exit statuses, and that a refused command line touches
neither the settings nor the port."""
import sys
import unittest

import linux_harness as h

sys.path.insert(0, str(h.REPO / "tests" / "cases"))
from cases import command_line_cases  # noqa: E402  (the table the unit and Windows tests read too)

# The runs the command line itself ends: exact texts, exit 0 after the help
# and 2 after a refusal, nothing looked at.
STOPPED_CASES = [case for case in command_line_cases() if case["stop_run"]]

HELP = ("Usage: zelk_ctrl [options]\nExample: zelk_ctrl --profile 4\n\nOptions:\n"
        "\t-p, --profile PROFILE\tactivate profile #PROFILE on zelk\n\t-v, --verbose\tverbose output\n\n"
        "Informative output:\n\t-h, --help\tprint this help then exit\n")
HINT = "Usage: zelk_ctrl [options]\nTry 'zelk_ctrl --help' for more information\n"
MISSING = "You have to specify prifile number after --profile or -p option\n"
REFUSED = "Profile number should be an integer number, greater then 0\n"
ABOVE_EIGHT = "Profile number should be an integer number, not greater than 8\n"

# words -> standard output, exit status
CASES = [
    (["-h"], HELP, 0),
    (["--help"], HELP, 0),
    (["-h", "-x"], HELP, 0),
    (["-v", "-h", "-p", "3"], HELP, 0),
    (["-p"], MISSING, 2),
    (["-v", "--profile"], MISSING, 2),
    (["-p", "0"], REFUSED, 2),
    (["-p", "-1"], REFUSED, 2),
    (["-p", "0x0"], REFUSED, 2),
    (["-p", "4x"], REFUSED, 2),
    (["-p", "x4"], REFUSED, 2),
    (["-p", "4.0"], REFUSED, 2),
    (["-p", ""], REFUSED, 2),
    (["-p", "4 "], REFUSED, 2),
    (["-p", "-v"], REFUSED, 2),
    (["-p", "9"], ABOVE_EIGHT, 2),
    (["-p", "99999999999"], ABOVE_EIGHT, 2),
    (["-x"], "Unknown option: '-x'\n" + HINT, 2),
    ([""], "Unknown option: ''\n" + HINT, 2),
    (["-p4"], "Unknown option: '-p4'\n" + HINT, 2),
    (["--profile=4"], "Unknown option: '--profile=4'\n" + HINT, 2),
    (["-vl"], "Unknown option: '-vl'\n" + HINT, 2),
    (["-P", "4"], "Unknown option: '-P'\n" + HINT, 2),
    (["--Help"], "Unknown option: '--Help'\n" + HINT, 2),
    (["-p", "4", "-x"], "Unknown option: '-x'\n" + HINT, 2),
    (["%s%n"], "Unknown option: '%s%n'\n" + HINT, 2),
]


class CommandLineTest(h.LinuxProgramTestCase):
    def test_texts_and_exit_statuses(self):
        for words, printed, status in CASES:
            with self.subTest(words=words):
                # A malformed settings file proves the settings are not even read.
                run = h.run_program(words, settings=h.ini("12.5"))
                self.assertEqual(run.stdout.decode(), printed, run.describe())
                self.assertEqual(run.lines, printed.splitlines())  # LF line ends only
                self.assertEqual(run.stderr, b"", run.describe())
                self.assertExit(run, status)
                self.assertEqual(run.trace, [], run.describe())  # the port is not even looked at

    def test_the_shared_table_of_stopped_command_lines(self):
        self.assertTrue(STOPPED_CASES)
        for case in STOPPED_CASES:
            with self.subTest(words=case["words"]):
                run = h.run_program(case["words"], settings=h.ini("12.5"))
                self.assertEqual(run.lines, case["printed"], run.describe())
                self.assertEqual(run.stderr, b"", run.describe())
                self.assertExit(run, 0 if case["help"] else 2)
                self.assertEqual(run.trace, [], run.describe())

    def test_window_mode_is_refused_with_one_line_naming_p(self):
        for words in ([], ["-v"], ["-l"], ["-v", "-l"]):
            with self.subTest(words=words):
                run = h.run_program(words)
                self.assertExit(run, 2)
                self.assertEqual(run.stdout, b"", run.describe())
                message = run.stderr.decode()
                self.assertEqual(message.count("\n"), 1, run.describe())
                self.assertTrue(message.endswith("\n"))
                self.assertIn("-p", message)
                self.assertEqual(run.trace, [], run.describe())

    def test_the_log_file_of_a_stopped_run_is_created_empty(self):
        for words, status in ((["-l", "-h"], 0), (["-l", "-x"], 2), (["-l", "-p", "0"], 2), (["-v", "-l"], 2)):
            with self.subTest(words=words):
                run = h.run_program(words)
                self.assertExit(run, status)
                self.assertEqual(list(run.logs.values()), [b""], run.describe())
                h.log_name_time(next(iter(run.logs)))

    def test_a_stopping_word_before_l_creates_no_log_file(self):
        run = h.run_program(["-x", "-l"])
        self.assertExit(run, 2)
        self.assertEqual(run.files, {}, run.describe())


if __name__ == "__main__":
    unittest.main()
