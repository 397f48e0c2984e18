"""The event log: -v lines and their times against the port writes, -l files,
their names and which file gets the lines."""
import datetime
import re
import time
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
        # seconds make the open fail, whatever millisecond it happens in. A
        # run that a loaded machine starts after those seconds opens its file
        # (a log file is left): it is tried again with later names.
        for _ in range(3):
            now = datetime.datetime.now()
            blockers = {}
            for ms in range(0, 10_000):
                t = now + datetime.timedelta(milliseconds=ms)
                blockers[t.strftime("zelk_ctrl-%Y%m%d%H%M%S") + f"{t.microsecond // 1000:03d}.log"] = None
            run = harness.run_program(["-v", "-l", "-p", "6"], extra_dirs=list(blockers))
            self.assertEndedNormally(run)
            if not run.logs:
                break
        lines = run.lines
        m = re.fullmatch(r"Coud not open file '(zelk_ctrl-\d{17}\.log)' for writing\. Loging to console", lines[0])
        self.assertTrue(m, run.describe())
        self.assertIn(m.group(1), blockers)
        self.check_press_lines(run, lines[1:], 6)



def tz_for_local_midnight_minute():
    """A TZ value under which the local time is within the first minute of a
    day for the next ~15 s (Wine takes its time zone from TZ), and the local
    datetime it gives now."""
    while time.time() % 60 > 40:  # leave room for the run inside the minute
        time.sleep(0.5)
    now = time.time()
    minute_of_day = int(now % 86400) // 60
    offset = (1440 - minute_of_day) % 1440  # minutes to add to reach 00:00
    if offset > 720:
        offset -= 1440
    sign = "-" if offset >= 0 else "+"  # POSIX TZ counts the other way
    tz = f"ZLK{sign}{abs(offset) // 60}:{abs(offset) % 60:02d}"
    local = datetime.datetime.fromtimestamp(now, datetime.timezone.utc) + datetime.timedelta(minutes=offset)
    return tz, local.replace(tzinfo=None)


@harness.require_tools(PROGRAM, SIMULATOR)
class MidnightTest(harness.ProgramTestCase):
    def test_first_minute_of_the_day_prints_zero_fields_without_padding(self):
        tz, local = tz_for_local_midnight_minute()
        self.assertEqual((local.hour, local.minute), (0, 0))
        run = harness.run_program(["-l", "-v", "-p", "7"], env={"TZ": tz})
        self.assertEndedNormally(run)
        self.assertOnePress(run, 7)
        (name, content), = run.logs.items()
        # The name carries the local date of the shifted zone, hour 00 and minute 00.
        self.assertTrue(name.startswith(local.strftime("zelk_ctrl-%Y%m%d") + "0000"), (name, tz, local))
        lines = content.decode().split("\r\n")
        self.assertEqual(lines[-1], "")
        self.assertEqual(lines[0], "Using port address: 0x278")
        for line, kind in zip(lines[1:3], ("pressed", "released")):
            self.assertRegex(line, rf"^button #7 {kind} on: 0:0:([1-5]?\d)\.(0|[1-9]\d{{0,2}})$", tz)


if __name__ == "__main__":
    unittest.main()
