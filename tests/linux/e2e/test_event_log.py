"""-v and -l on Linux: the address line, the pressed and released lines with
the local time, LF line ends, and the log file named after the local time,
which no other run shares; lines that could not be written are told at the
end on standard error."""
import datetime
import errno
import os
import subprocess
import unittest

import linux_harness as h


# The wall clock of runs that must meet in one millisecond stands still here.
MOMENT = datetime.datetime(2026, 12, 16, 10, 20, 30, 500_000)


def log_name(moment):
    return f"zelk_ctrl-{moment:%Y%m%d%H%M%S}{moment.microsecond // 1000:03d}.log"


def clock_at(moment):
    return h.fixed_clock(round(moment.timestamp() * 1000))


def later(moment, milliseconds):
    return moment + datetime.timedelta(milliseconds=milliseconds)


def fill_with_files(names, content=b"another run's line\n"):
    def prepare(workdir):
        for name in names:
            (workdir / name).write_bytes(content)
    return prepare


def make_full_file_system(workdir):
    """A small tmpfs over the working directory, filled to the last byte."""
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k,mode=755", "tmpfs", str(workdir)], check=True)
    filler = os.open(workdir / "filler", os.O_WRONLY | os.O_CREAT, 0o644)
    try:
        while True:
            os.write(filler, b"\0" * 4096)
    except OSError as error:
        assert error.errno == errno.ENOSPC, error
    finally:
        os.close(filler)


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
        self.assertEqual(len(run.error_lines), 1, run.describe())
        self.assertRegex(run.error_lines[0],
                         r"^Coud not open file 'zelk_ctrl-\d{17}\.log' for writing\. Loging to console$")
        self.assertPressLog(lines, 7, run)
        self.assertOnePress(run, 7)
        self.assertEqual(run.files, {})


    def test_a_name_another_file_holds_gives_the_next_free_millisecond(self):
        def symlink(workdir):
            os.symlink("elsewhere.log", workdir / log_name(MOMENT))

        def fifo(workdir):
            os.mkfifo(workdir / log_name(MOMENT))

        midnight = datetime.datetime(2026, 12, 31, 23, 59, 59, 999_000)
        cases = [  # the moment, what stands in the folder, the name the log gets
            (MOMENT, fill_with_files([log_name(MOMENT)]), log_name(later(MOMENT, 1))),
            (MOMENT, fill_with_files([log_name(MOMENT), log_name(later(MOMENT, 1))]), log_name(later(MOMENT, 2))),
            (midnight, fill_with_files([log_name(midnight)]), "zelk_ctrl-20270101000000000.log"),
            (MOMENT, symlink, log_name(later(MOMENT, 1))),   # never followed
            (MOMENT, fifo, log_name(later(MOMENT, 1))),      # never waited on
        ]
        for moment, prepare, expected in cases:
            with self.subTest(moment=moment, expected=expected):
                run = h.run_program(["-v", "-l", "-p", "4"], env=clock_at(moment), prepare=prepare)
                self.assertExit(run, 0)
                self.assertEqual((run.stdout, run.stderr), (b"", b""), run.describe())
                self.assertOnePress(run, 4)
                self.assertIn(expected, run.logs, run.describe())
                self.assertEqual(len(run.logs[expected].splitlines()), 3, run.describe())
                others = {name: content for name, content in run.logs.items() if name != expected}
                self.assertTrue(all(content == b"another run's line\n" for content in others.values()), run.describe())
                self.assertNotIn("elsewhere.log", run.files, run.describe())

    def test_l_twice_in_one_millisecond_reopens_its_own_file(self):
        for taken in ([], [log_name(MOMENT)]):
            with self.subTest(taken=taken):
                run = h.run_program(["-v", "-l", "-l", "-p", "1"], env=clock_at(MOMENT),
                                    prepare=fill_with_files(taken))
                self.assertExit(run, 0)
                own = log_name(later(MOMENT, len(taken)))
                self.assertEqual(sorted(run.logs), sorted([*taken, own]), run.describe())
                self.assertEqual(len(run.logs[own].splitlines()), 3, run.describe())

    def test_two_runs_in_the_same_millisecond_keep_both_logs(self):
        results, files = h.run_together([["-v", "-l", "-p", "1"], ["-v", "-l", "-p", "2"]], env=clock_at(MOMENT))
        self.assertEqual([code for code, _, _ in results], [0, 0], results)
        self.assertEqual(sorted(files), [log_name(MOMENT), log_name(later(MOMENT, 1))], results)
        buttons = []
        for content in files.values():
            lines = content.decode().splitlines()
            self.assertEqual(len(lines), 3, files)
            pressed, released = h.PRESSED.match(lines[1]), h.RELEASED.match(lines[2])
            self.assertTrue(pressed and released, files)
            buttons.append(int(pressed.group(1)))
        self.assertEqual(sorted(buttons), [1, 2], files)

    def test_lines_lost_on_a_full_file_system_are_told_at_the_end(self):
        run = None
        try:
            run = h.run_program(["-v", "-l", "-p", "6"], prepare=make_full_file_system)
            self.assertExit(run, 0)
            self.assertOnePress(run, 6)
            self.assertEqual(run.stdout, b"", run.describe())
            self.assertEqual(list(run.logs.values()), [b""], run.describe())
            self.assertEqual(run.error_lines, [f"zelk_ctrl: lines of the event log could not be written to "
                                               f"'{next(iter(run.logs))}': No space left on device"], run.describe())
        finally:
            if run is not None:
                subprocess.run(["umount", str(run.workdir)], check=False)

    def test_lines_lost_on_standard_output_are_told_at_the_end(self):
        folder = h.machine().scratch / "full_output"
        folder.mkdir()
        try:
            make_full_file_system(folder)
            h.machine().list_ports([0x278])
            with open(folder / "output", "wb") as output:
                proc = subprocess.run([str(h.PROGRAM), "-v", "-p", "5"], cwd=folder, stdin=subprocess.DEVNULL,
                                      stdout=output, stderr=subprocess.PIPE, timeout=h.RUN_TIMEOUT)
            self.assertEqual(proc.returncode, 0, proc.stderr)
            self.assertEqual(proc.stderr, b"zelk_ctrl: lines of the event log could not be written to standard "
                                          b"output: No space left on device\n")
        finally:
            subprocess.run(["umount", str(folder)], check=False)
            folder.rmdir()


if __name__ == "__main__":
    unittest.main()
