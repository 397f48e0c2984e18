"""-v and -l on Linux: the address line, the pressed and released lines with
the local time, LF line ends, and the log file named after the local time."""
import datetime
import unittest

import linux_harness as h


def day_ms(unix_time):
    t = datetime.datetime.fromtimestamp(unix_time)
    return ((t.hour * 60 + t.minute) * 60 + t.second) * 1000 + t.microsecond // 1000


class EventLogTest(h.LinuxProgramTestCase):
    def assertPressLog(self, lines, button, run):
        """The three lines of a verbose press, their times 100 ms apart."""
        self.assertEqual(len(lines), 3, run.describe())
        self.assertEqual(lines[0], "Using port address: 0x278", run.describe())
        pressed, released = h.PRESSED.match(lines[1]), h.RELEASED.match(lines[2])
        self.assertTrue(pressed and released, run.describe())
        self.assertEqual((int(pressed.group(1)), int(released.group(1))), (button, button))
        held = (h.time_of_day_ms(released) - h.time_of_day_ms(pressed)) % 86_400_000
        self.assertGreaterEqual(held, h.HOLD_MS - 1, run.describe())
        self.assertLess(held, h.HOLD_MS + h.HOLD_LATE_MS, run.describe())
        # Local time of day, not UTC or a counter: within a second of the start.
        started = day_ms(run.started_wall)
        self.assertLess((h.time_of_day_ms(pressed) - started) % 86_400_000, 1000, run.describe())

    def test_verbose_lines_go_to_standard_output(self):
        for words in (["-v", "-p", "3"], ["-p", "3", "--verbose"]):
            with self.subTest(words=words):
                run = h.run_program(words)
                self.assertExit(run, 0)
                self.assertPressLog(run.lines, 3, run)
                self.assertOnePress(run, 3)
                self.assertEqual(run.files, {})

    def test_without_verbose_nothing_is_logged(self):
        run = h.run_program(["-l", "-p", "5"])
        self.assertExit(run, 0)
        self.assertEqual(run.stdout, b"")
        self.assertEqual(list(run.logs.values()), [b""], run.describe())
        self.assertOnePress(run, 5)

    def test_l_sends_the_lines_to_a_file_named_after_the_local_time(self):
        for words in (["-v", "-l", "-p", "4"], ["-l", "-v", "-p", "4"]):
            with self.subTest(words=words):
                run = h.run_program(words)
                self.assertExit(run, 0)
                self.assertEqual(run.stdout, b"", run.describe())
                self.assertEqual(len(run.logs), 1, run.describe())
                name, content = next(iter(run.logs.items()))
                self.assertLess(abs(h.log_name_time(name) - run.started_wall), 2, name)
                self.assertNotIn(b"\r", content)
                self.assertPressLog(content.decode().splitlines(), 4, run)
                self.assertTrue(content.endswith(b"\n"))

    def test_l_twice_logs_to_the_last_file(self):
        run = h.run_program(["-v", "-l", "-l", "-p", "1"])
        self.assertExit(run, 0)
        contents = list(run.logs.values())
        # Two names, or one when both were opened within the same millisecond.
        self.assertIn(len(contents), (1, 2), run.describe())
        self.assertEqual(len(contents[-1].splitlines()), 3, run.describe())
        if len(contents) == 2:
            self.assertEqual(contents[0], b"", run.describe())

    def test_an_unopenable_log_file_falls_back_to_standard_output(self):
        # A user of the port who may not write the current folder.
        run = h.run_program(["-v", "-l", "-p", "7"], user=h.NOBODY, groups=[h.LP_GROUP], workdir_mode=0o755)
        self.assertExit(run, 0)
        lines = run.lines
        self.assertRegex(lines[0], r"^Coud not open file 'zelk_ctrl-\d{17}\.log' for writing\. Loging to console$")
        self.assertPressLog(lines[1:], 7, run)
        self.assertOnePress(run, 7)
        self.assertEqual(run.files, {})


if __name__ == "__main__":
    unittest.main()
