"""The event log's reader never holds a button down. Once the port is
claimed, a reader that went away (a pipe into `grep -q`, `head -c1`) or a
file-size limit makes the log write fail, which changes nothing: SIGPIPE and
SIGXFSZ are ignored and the press goes on to its release. A reader that
stopped reading (a full pipe, a terminal stopped with Ctrl+S) may cost the
released line, never the release: 255 reaches the port within 50 ms of the
hold's end. A stop signal ends a blocked write at once: while the pressed
line waits, nothing is pressed; while the released line waits, the release
follows at once. Either way the program ends by the signal."""
import fcntl
import os
import select
import signal
import time
import unittest

import linux_harness as h

PIPE_PAGE = 4096
ADDRESS_LINE = b"Using port address: 0x278\n"


def small_pipe():
    """A pipe that holds one page: full once a page is in it."""
    reader, writer = os.pipe()
    fcntl.fcntl(writer, fcntl.F_SETPIPE_SZ, PIPE_PAGE)
    return reader, writer


def read_until(descriptor, marker, deadline_s=10):
    """Reads until a whole line holding `marker` has come (or the deadline)."""
    text = b""
    deadline = time.monotonic() + deadline_s
    while not (marker in text and text.endswith(b"\n")):
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([descriptor], [], [], left)[0]:
            break
        chunk = os.read(descriptor, 4096)
        if not chunk:
            break
        text += chunk
    return text


def read_rest(descriptor):
    text = b""
    while select.select([descriptor], [], [], 1)[0]:
        try:
            chunk = os.read(descriptor, 65536)
        except OSError:  # a terminal whose other side is closed
            break
        if not chunk:
            break
        text += chunk
    return text


def run_writing_to(reader, writer, resume=None, **options):
    """Runs `-v -p 1` with standard output on `writer`; then (once `resume()`
    has let the output go on, if given) closes `writer` and reads what is left
    in `reader`. Returns the run and that rest; both ends are closed however
    the run goes."""
    try:
        run = h.run_program(["-v", "-p", "1"], stdout=writer, timeout=10, **options)
        if resume is not None:
            resume()
    finally:
        os.close(writer)
        rest = read_rest(reader)
        os.close(reader)
    return run, rest


def claims(run_trace):
    return [e for e in run_trace if e.what == "PPCLAIM"]


class LogReaderTest(h.LinuxProgramTestCase):
    def test_a_reader_that_exits_early_never_holds_the_button(self):
        for reader in ("grep -q pressed", "head -c1", "(read l)"):
            with self.subTest(reader=reader):
                script = f'"$0" "$@" | {reader}; exit ${{PIPESTATUS[0]}}'
                run = h.run_program(["-v", "-p", "1"], command_prefix=["bash", "-c", script])
                self.assertExit(run, 0)
                self.assertOnePress(run, 1)

    def test_a_log_file_past_the_size_limit_never_holds_the_button(self):
        # Room for the address line and the pressed line (31 to 36 bytes),
        # not for the released line: its write raises SIGXFSZ.
        limit = len(ADDRESS_LINE) + 60

        def limited():
            import resource
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

        run = h.run_program(["-v", "-l", "-p", "1"], preexec=limited)
        self.assertExit(run, 0)
        self.assertOnePress(run, 1)
        (log,) = run.logs.values()
        self.assertTrue(log.startswith(ADDRESS_LINE), run.describe())
        self.assertRegex(log.decode().splitlines()[1], h.PRESSED)
        self.assertLessEqual(len(log), limit)

    def stalled_after_pressed_line(self, extra_simulator_options=()):
        """A run whose log reader reads up to the pressed line, then fills
        the pipe and stops reading. Returns the run, what the reader read
        and what was left in the pipe after the filler."""
        reader, writer = small_pipe()
        seen = []

        def read_then_stall(proc):
            seen.append(read_until(reader, b"pressed"))
            os.write(writer, b"x" * PIPE_PAGE)  # the pipe is empty now: this fills it

        run, rest = run_writing_to(reader, writer, while_running=read_then_stall,
                                   simulator_options=list(extra_simulator_options) or None)
        self.assertEqual(rest[:PIPE_PAGE], b"x" * PIPE_PAGE)
        return run, seen[0], rest[PIPE_PAGE:]

    def test_a_reader_that_stops_reading_costs_the_line_not_the_release(self):
        run, read, left = self.stalled_after_pressed_line()
        self.assertExit(run, 0)
        self.assertOnePress(run, 1)  # 255 within 50 ms of the hold's end
        lines = read.decode().splitlines()
        self.assertEqual(len(lines), 2, read)
        self.assertEqual(lines[0], ADDRESS_LINE.decode().rstrip("\n"))
        self.assertRegex(lines[1], h.PRESSED)
        self.assertEqual(left, b"")  # the released line gave way

    def test_a_terminal_stopped_with_ctrl_s_costs_the_line_not_the_release(self):
        master, terminal = os.openpty()

        def stop_output(proc):
            read_until(master, b"pressed")
            os.write(master, b"\x13")  # Ctrl+S: the terminal stops taking output

        def ctrl_q():
            os.write(master, b"\x11")  # the terminal takes output again

        run, rest = run_writing_to(master, terminal, resume=ctrl_q, while_running=stop_output)
        self.assertExit(run, 0)
        self.assertOnePress(run, 1)
        self.assertNotIn(b"released", rest)  # it gave way to the release

    def pressed_line_waits(self, simulator_options=None):
        """A run whose pressed line finds the pipe full: the address line
        exactly fills the pipe's page."""
        reader, writer = small_pipe()
        os.write(writer, b"x" * (PIPE_PAGE - len(ADDRESS_LINE)))
        run, _ = run_writing_to(reader, writer, simulator_options=simulator_options)
        return run

    def test_a_non_blocking_output_full_for_a_moment_loses_no_line(self):
        # Standard output left non-blocking by the caller answers a write to
        # a full pipe with EAGAIN: the line waits for room, as on a blocking
        # one, and is written once the reader takes the pipe's page.
        reader, writer = small_pipe()
        os.write(writer, b"x" * (PIPE_PAGE - len(ADDRESS_LINE)))
        fcntl.fcntl(writer, fcntl.F_SETFL, fcntl.fcntl(writer, fcntl.F_GETFL) | os.O_NONBLOCK)
        taken = []

        def read_once_pressed(proc):
            h.wait_until(lambda: h.read_trace(h.machine().trace) != [] and h.read_trace(h.machine().trace)[-1].what
                         == "PPWDATA", 5)
            taken.append(read_until(reader, b"released"))

        run, rest = run_writing_to(reader, writer, while_running=read_once_pressed)
        taken.append(rest)
        self.assertExit(run, 0)
        self.assertOnePress(run, 1)
        self.assertEqual(run.error_lines, [], run.describe())
        lines = b"".join(taken)[PIPE_PAGE - len(ADDRESS_LINE):].decode().splitlines()
        self.assertEqual(len(lines), 3, lines)
        self.assertRegex(lines[1], h.PRESSED)
        self.assertRegex(lines[2], h.RELEASED)

    def test_a_pressed_line_that_waits_costs_the_line_not_the_press(self):
        # The line waits at most 20 ms; then the press goes on without it.
        run = self.pressed_line_waits()
        self.assertExit(run, 0)
        press, _ = self.assertOnePress(run, 1)
        claim = claims(run.trace)[0]
        h.assert_in_time((press.time - claim.time) * 1000, 20 + h.HOLD_LATE_MS, f"claim to press: {run.describe()}")
        self.assertEqual(run.error_lines, ["zelk_ctrl: lines of the event log could not be written to standard "
                                           "output: its reader did not take them in time"], run.describe())

    def test_a_stop_signal_while_the_pressed_line_waits_presses_nothing(self):
        run = self.pressed_line_waits(["--signal-at", f"PPCLAIM:{int(signal.SIGTERM)}:5"])
        self.assertEqual(run.exit_code, -signal.SIGTERM, run.describe())
        self.assertEqual(len(claims(run.trace)), 1, run.describe())
        self.assertNothingWritten(run)

    def test_after_a_stop_signal_in_the_hold_a_blocked_released_line_costs_no_time(self):
        # The signal cuts the hold; the released line then finds the pipe
        # full and must not take its 20 ms before the release.
        run, _, left = self.stalled_after_pressed_line(["--signal-after-press", f"{int(signal.SIGTERM)}:50"])
        self.assertEqual(run.exit_code, -signal.SIGTERM, run.describe())
        self.assertEqual([w.byte for w in run.writes], [0xFE, 0xFF], run.describe())
        sent = [e for e in run.trace if e.what == "SIGNAL"][0]
        h.assert_in_time((run.writes[1].time - sent.time) * 1000, 10, f"signal to release: {run.describe()}")
        self.assertEqual(left, b"")

    def test_a_stop_signal_while_the_released_line_waits_releases_at_once(self):
        # The signal must come after the hold's end, while the released line
        # waits for the stalled reader (up to 20 ms); a run in which it came
        # elsewhere says nothing and is made again.
        for attempt in range(6):
            run, _, _ = self.stalled_after_pressed_line(["--signal-at", f"press:{int(signal.SIGTERM)}:102"])
            self.assertEqual(run.exit_code, -signal.SIGTERM, run.describe())
            self.assertEqual([w.byte for w in run.writes], [0xFE, 0xFF], run.describe())
            press, release = run.writes
            sent = [e for e in run.trace if e.what == "SIGNAL"][0]
            if not h.HOLD_MS <= (sent.time - press.time) * 1000 <= h.HOLD_MS + 8 or sent.time > release.time:
                continue
            h.assert_in_time((release.time - sent.time) * 1000, 10, f"signal to release: {run.describe()}")
            return
        raise h.Late("the signal never came while the released line waited")


if __name__ == "__main__":
    unittest.main()
