"""The command line of the Linux program: the help text on standard output,
every refusal on standard error, both with LF line ends; the exit statuses;
and that a refused command line touches neither the settings nor the port."""
import sys
import unittest

import linux_harness as h

sys.path.insert(0, str(h.REPO / "tests" / "cases"))
from cases import command_line_cases  # noqa: E402  (the table the unit and Windows tests read too)

# The runs the command line itself ends: exact texts, exit 0 after the help
# and 2 after a refusal, nothing looked at.
STOPPED_CASES = [case for case in command_line_cases() if case["stop_run"]]


class CommandLineTest(h.LinuxProgramTestCase):
    def test_texts_and_exit_statuses(self):
        self.assertTrue(STOPPED_CASES)
        for case in STOPPED_CASES:
            with self.subTest(words=case["words"]):
                # A malformed settings file proves the settings are not even read.
                run = h.run_program(case["words"], settings=h.ini("12.5"))
                if case["help"]:
                    self.assertEqual(run.lines, case["printed"], run.describe())
                    self.assertEqual(run.stderr, b"", run.describe())
                else:
                    self.assertEqual(run.error_lines, case["printed"], run.describe())
                    self.assertEqual(run.stdout, b"", run.describe())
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

    def test_the_version_is_told_on_standard_output(self):
        run = h.run_program(["--version"], settings=h.ini("12.5"))
        self.assertExit(run, 0)
        self.assertEqual((run.stdout, run.stderr), (b"zelk_ctrl 1.0\n", b""), run.describe())
        self.assertEqual(run.trace, [], run.describe())

    def test_double_dash_ends_the_options_and_no_operand_is_taken(self):
        run = h.run_program(["-p", "2", "--"])
        self.assertExit(run, 0)
        self.assertOnePress(run, 2)
        for words in (["--", "-p", "2"], ["-p", "2", "--", "3"], ["-p", "2", "3"]):
            with self.subTest(words=words):
                run = h.run_program(words)
                self.assertExit(run, 2)
                self.assertEqual(run.stdout, b"", run.describe())
                self.assertNotEqual(run.stderr, b"", run.describe())
                self.assertEqual(run.trace, [], run.describe())

    def test_a_stopping_word_before_l_creates_no_log_file(self):
        run = h.run_program(["-x", "-l"])
        self.assertExit(run, 2)
        self.assertEqual(run.files, {}, run.describe())


if __name__ == "__main__":
    unittest.main()
