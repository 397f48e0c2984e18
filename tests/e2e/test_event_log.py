"""The event log: -v lines and their times against the port writes, -l files,
their names and which file gets the lines."""
import datetime
import re
import unittest

import harness
from harness import PRESSED, PROGRAM, RELEASED, SIMULATOR, HELP_LINES, USAGE_HINT_LINES

CLOCK_SLACK_MS = 2  # GetLocalTime and the simulator's clock are read separately


class LogChecks(harness.ProgramTestCase):
    def check_press_lines(self, run, lines, button):
        """The three lines of a verbose profile run, and their times against
        the port writes: pressed before the press byte, released after the
        hold and before the release byte."""
        press, release = self.assertOnePress(run, button)
        self.assertEqual(len(lines), 3, run.describe())
        self.assertEqual(lines[0], "Using port address: 0x278")
        pressed, released = PRESSED.match(lines[1]), RELEASED.match(lines[2])
        self.assertTrue(pressed and released, lines)
        self.assertEqual((int(pressed.group(1)), int(released.group(1))), (button, button))
        pressed_ms, released_ms = harness.time_of_day_ms(pressed), harness.time_of_day_ms(released)
        press_ms, release_ms = harness.local_ms_of_day(press.time), harness.local_ms_of_day(release.time)
        self.assertLessEqual(harness.ms_between(pressed_ms, press_ms + CLOCK_SLACK_MS), 1000, (lines, run.trace))
        self.assertLessEqual(harness.ms_between(released_ms, release_ms + CLOCK_SLACK_MS), 1000, (lines, run.trace))
        held_ms = harness.ms_between(press_ms, released_ms + CLOCK_SLACK_MS)
        self.assertGreaterEqual(held_ms, harness.HOLD_MS - harness.HOLD_EARLY_MS, (lines, run.trace))
        self.assertLess(held_ms, 10_000, (lines, run.trace))
        # The line was written during this run, in the host's local time.
        self.assertLessEqual(harness.ms_between(harness.local_ms_of_day(run.started), pressed_ms), 60_000)


@harness.require_tools(PROGRAM, SIMULATOR)
class VerboseLogTest(LogChecks):
    def test_verbose_lines_on_standard_output(self):
        for args, button in ((["-v", "-p", "4"], 4), (["-p", "1", "--verbose"], 1), (["-v", "-v", "-p", "8"], 8)):
            with self.subTest(args=args):
                run = harness.run_program(args)
                self.assertEndedNormally(run)
                self.check_press_lines(run, run.lines, button)  # .lines checks the CRLF ends
                self.assertEqual(run.logs, {})


@harness.require_tools(PROGRAM, SIMULATOR)
class LogFileTest(LogChecks):
    def only_log(self, run):
        self.assertEqual(len(run.logs), 1, run.describe())
        name, content = next(iter(run.logs.items()))
        return name, content

    def assertNamedInRun(self, run, name):
        """The name holds the local time at which -l was handled."""
        t = harness.log_name_time(name)
        self.assertGreaterEqual(t, run.started - 1, name)
        self.assertLessEqual(t, run.ended + 1, name)

    def test_log_file_gets_the_lines_in_either_order(self):
        for args in (["-l", "-v", "-p", "5"], ["-v", "-l", "-p", "5"], ["--log", "--verbose", "-p", "5"]):
            with self.subTest(args=args):
                run = harness.run_program(args)
                self.assertEndedNormally(run)
                self.assertEqual(run.stdout, b"", run.describe())
                name, content = self.only_log(run)
                self.assertNamedInRun(run, name)
                self.assertTrue(content.endswith(b"\r\n"), content)
                lines = content[:-2].decode().split("\r\n")
                self.check_press_lines(run, lines, 5)

    def test_log_file_without_verbose_stays_empty(self):
        for args, lines in ((["-l", "-p", "4"], []), (["-l", "-h"], HELP_LINES),
                            (["-l", "-x"], ["Unknown option: '-x'", *USAGE_HINT_LINES]),
                            (["-v", "-l", "-p", "0"], ["Profile number should be an integer number, greater then 0"])):
            with self.subTest(args=args):
                run = harness.run_program(args)
                self.assertEndedNormally(run)
                self.assertOutput(run, lines)
                name, content = self.only_log(run)
                self.assertNamedInRun(run, name)
                self.assertEqual(content, b"")

    def test_words_that_stop_the_run_before_l_create_no_file(self):
        for args in (["-x", "-l"], ["-h", "-l"], ["-p", "0", "-l"]):
            with self.subTest(args=args):
                run = harness.run_program(args)
                self.assertEndedNormally(run)
                self.assertEqual(run.logs, {}, run.describe())

    def test_a_second_l_takes_the_lines(self):
        run = harness.run_program(["-l", "-l", "-v", "-p", "3"])
        self.assertEndedNormally(run)
        self.assertEqual(run.stdout, b"")
        names = list(run.logs)  # in name order, which is time order
        self.assertIn(len(names), (1, 2), run.describe())  # one when both fell in the same millisecond
        for name in names:
            self.assertNamedInRun(run, name)
        if len(names) == 2:
            self.assertEqual(run.logs[names[0]], b"", run.describe())
        lines = run.logs[names[-1]][:-2].decode().split("\r\n")
        self.check_press_lines(run, lines, 3)

    def test_unopenable_log_file_falls_back_to_standard_output(self):
        # Directories with every name the log file could get in the next
        # seconds make the open fail, whatever millisecond it happens in.
        now = datetime.datetime.now()
        blockers = {}
        for ms in range(0, 10_000):
            t = now + datetime.timedelta(milliseconds=ms)
            blockers[t.strftime("zelk_ctrl-%Y%m%d%H%M%S") + f"{t.microsecond // 1000:03d}.log"] = None
        run = harness.run_program(["-v", "-l", "-p", "6"], extra_dirs=list(blockers))
        self.assertEndedNormally(run)
        lines = run.lines
        m = re.fullmatch(r"Coud not open file '(zelk_ctrl-\d{17}\.log)' for writing\. Loging to console", lines[0])
        self.assertTrue(m, run.describe())
        self.assertIn(m.group(1), blockers)
        self.check_press_lines(run, lines[1:], 6)


if __name__ == "__main__":
    unittest.main()
