"""The standard descriptors as a caller may leave them. Closed ones (the
shell's >&-, <&-, 2>&-) are never mistaken for the port, whose descriptor
may take their number: nothing is written into the port with write(), the
press is normal, and lost log lines are told on standard error. A log
reader gone before the first line, or a file-size limit the first line
hits, still lets the press happen. A help text that cannot be written is
a failure (status 1) told on standard error."""
import os
import resource
import unittest

import linux_harness as h

BAD_DESCRIPTOR = "zelk_ctrl: lines of the event log could not be written to standard output: Bad file descriptor"


def closing(redirections):
    """A shell that starts the program with these of its descriptors closed."""
    return ["sh", "-c", f'exec "$0" "$@" {redirections}']


def writes_into_the_port(run):
    return [e for e in run.trace if e.what == "WRITE"]


class ClosedDescriptorTest(h.LinuxProgramTestCase):
    def test_closed_standard_descriptors_never_stand_for_the_port(self):
        cases = [  # closed, what the shell does, whether the log lines are told lost
            ("standard output", ">&-", True),
            ("standard input", "<&-", False),
            ("standard error", "2>&-", False),
            ("all three", "<&- >&- 2>&-", False),
        ]
        for closed, redirections, told in cases:
            with self.subTest(closed=closed):
                run = self.run_ending(["-v", "-p", "1"], command_prefix=closing(redirections))
                self.assertEqual(writes_into_the_port(run), [], run.describe())
                self.assertExit(run, 0)
                self.assertOnePress(run, 1)
                if told:
                    self.assertEqual(run.error_lines, [BAD_DESCRIPTOR], run.describe())
                elif "2>&-" not in redirections:
                    self.assertEqual(run.stderr, b"", run.describe())
                if ">&-" not in redirections:
                    self.assertEqual(len(run.lines), 3, run.describe())
                    self.assertRegex(run.lines[2], h.RELEASED)

    def test_a_log_reader_gone_before_the_first_line_still_lets_the_press_happen(self):
        reader, writer = os.pipe()
        os.close(reader)  # gone before the program starts
        try:
            run = self.run_ending(["-v", "-p", "2"], stdout=writer)
        finally:
            os.close(writer)
        self.assertExit(run, 0)
        self.assertOnePress(run, 2)
        # A reader that may be gone by then, or not.
        run = self.run_ending(["-v", "-p", "2"], command_prefix=["bash", "-c", '"$0" "$@" | true; exit ${PIPESTATUS[0]}'])
        self.assertExit(run, 0)
        self.assertOnePress(run, 2)

    def test_a_file_size_limit_hit_by_the_first_line_still_lets_the_press_happen(self):
        for limit in (0, 10):  # the address line is 26 bytes
            with self.subTest(RLIMIT_FSIZE=limit):
                def limited():
                    resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

                run = self.run_ending(["-v", "-l", "-p", "3"], preexec=limited)
                self.assertExit(run, 0)
                self.assertOnePress(run, 3)
                self.assertLessEqual(len(next(iter(run.logs.values()))), limit, run.describe())

    def test_a_help_text_that_cannot_be_written_is_a_failure(self):
        with open("/dev/full", "wb") as full:
            run = self.run_ending(["-h"], stdout=full.fileno())
        self.assertExit(run, 1)
        self.assertEqual(run.error_lines, ["zelk_ctrl: cannot write the help text: No space left on device"],
                         run.describe())
        self.assertEqual(run.trace, [], run.describe())


if __name__ == "__main__":
    unittest.main()
