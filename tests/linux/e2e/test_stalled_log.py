"""Nothing the program waits for holds a button down. A log written to a
share that hangs (stall_fs: every write to the file stalls once it has
been sent the pressed or the released line) costs log lines, never the
release: 255 reaches the port within 50 ms of the hold's end, the run ends
on its own soon after, and standard error says once that the lines were not
taken in time. A stop signal while a log line hangs still ends the hold at
once and the run by that signal. What may block (a time zone file that is
a FIFO) blocks before the port is claimed, where a stop signal ends the run
with nothing pressed."""
import os
import signal
import subprocess
import time
import unittest
from pathlib import Path

import linux_harness as h

NOT_TAKEN = "its reader did not take them in time"
END_AFTER_RELEASE_S = 2.0
RELEASE_AFTER_SIGNAL_MS = 50


class Ending:
    """Watches a running program (while_running): notes when it ended, and
    lets a share go once it is clear the program would not end by itself."""

    def __init__(self, share, deadline_s=5, act=None):
        self.share, self.deadline_s, self.act = share, deadline_s, act
        self.ended_at = None
        self.acted_at = None

    def __call__(self, proc):
        if self.act is not None:
            self.acted_at = self.act(proc)
        if h.wait_until(lambda: proc.poll() is not None, self.deadline_s):
            self.ended_at = time.monotonic()
        # What the port had seen by then, for the message of a run that hung.
        self.trace_at_deadline = [(e.what, e.byte) for e in h.read_trace(h.machine().trace)]
        self.share.release()  # a program still blocked may go on now


def sigint_once_stalled(share):
    def act(proc):
        if not h.wait_until(lambda: share.stalled() is not None or proc.poll() is not None, 5):
            return None
        sent = time.monotonic()
        proc.send_signal(signal.SIGINT)
        return sent
    return act


class StalledLogTest(h.LinuxProgramTestCase):
    def stalled_run(self, share, args, destination, **options):
        """Runs the program with its log into the share: its standard
        output a file there, or (-l) the share as its working directory."""
        if destination == "file":
            run = self.run_into_share(share, args, **options)
            return run, f"'{next(iter(run.logs), None)}'"
        with open(share.path / "output", "wb") as output:
            return self.run_ending(args, stdout=output.fileno(), timeout=10, **options), "standard output"

    def run_into_share(self, share, args, **options):
        mounted = []

        def work_in_share(workdir):
            subprocess.run(["mount", "--bind", str(share.path), str(workdir)], check=True)
            mounted.append(workdir)

        try:
            return self.run_ending(args, prepare=work_in_share, timeout=10, **options)
        finally:
            for workdir in mounted:
                subprocess.run(["umount", "-l", str(workdir)], check=False)

    def test_a_hung_log_costs_lines_never_the_release(self):
        cases = [  # the line whose write hangs, where the log goes
            ("pressed", "standard output"),
            ("released", "standard output"),
            ("pressed", "file"),
        ]
        for line, destination in cases:
            with self.subTest(line=line, destination=destination):
                with h.StallingShare(stall_on=line) as share:
                    ending = Ending(share)
                    args = ["-v", "-p", "1"] if destination == "standard output" else ["-v", "-l", "-p", "1"]
                    run, named = self.stalled_run(share, args, destination, while_running=ending)
                    stalled = [e for e in share.events() if e.what == "STALLED"]
                self.assertTrue(stalled, f"no log write hung: {run.describe()}")
                self.assertIsNotNone(ending.ended_at, f"the run did not end while its log hung (port by then: {ending.trace_at_deadline!r}): {run.describe()}")
                self.assertExit(run, 0)
                _, release = self.assertOnePress(run, 1)
                self.assertLess(ending.ended_at - release.time, END_AFTER_RELEASE_S, run.describe())
                self.assertEqual(run.error_lines,
                                 [f"zelk_ctrl: lines of the event log could not be written to {named}: {NOT_TAKEN}"],
                                 run.describe())

    def test_a_stop_signal_while_the_pressed_line_hangs_releases_at_once(self):
        with h.StallingShare(stall_on="pressed") as share:
            ending = Ending(share)
            run, _ = self.stalled_run(share, ["-v", "-p", "3"], "standard output", while_running=ending,
                                      simulator_options=["--signal-after-press", f"{int(signal.SIGINT)}:30"])
        self.assertIsNotNone(ending.ended_at, f"the run did not end while its log hung (port by then: {ending.trace_at_deadline!r}): {run.describe()}")
        self.assertEqual(run.exit_code, -signal.SIGINT, run.describe())
        self.assertEqual([(w.byte, w.refused) for w in run.writes], [(0xFB, False), (0xFF, False)], run.describe())
        (sent,) = [e for e in run.trace if e.what == "SIGNAL"]
        self.assertLess((run.writes[1].time - sent.time) * 1000, RELEASE_AFTER_SIGNAL_MS, run.describe())

    def test_a_stop_signal_while_the_released_line_hangs_ends_the_run_at_once(self):
        with h.StallingShare(stall_on="released") as share:
            ending = Ending(share, act=sigint_once_stalled(share))
            run, _ = self.stalled_run(share, ["-v", "-p", "3"], "standard output", while_running=ending)
        self.assertIsNotNone(ending.acted_at, f"the released line never hung: {run.describe()}")
        self.assertIsNotNone(ending.ended_at, f"the run did not end while its log hung (port by then: {ending.trace_at_deadline!r}): {run.describe()}")
        self.assertEqual(run.exit_code, -signal.SIGINT, run.describe())
        self.assertOnePress(run, 3)
        self.assertLess(ending.ended_at - ending.acted_at, 1.0, run.describe())


class BlockingBeforeTheClaimTest(h.LinuxProgramTestCase):
    def test_a_time_zone_file_that_blocks_blocks_before_the_claim(self):
        zone = h.machine().scratch / "zone-fifo"
        zone.unlink(missing_ok=True)
        os.mkfifo(zone)  # opening it for reading waits for a writer that never comes
        seen = {}

        def interrupt_while_blocked(proc):
            def waiting():
                try:
                    return "partner" in Path(f"/proc/{proc.pid}/wchan").read_text()
                except OSError:
                    return False
            seen["blocked"] = bool(h.wait_until(lambda: waiting() or proc.poll() is not None, 5)) and waiting()
            seen["claims"] = [e.what for e in h.read_trace(h.machine().trace) if e.what.startswith("PPCLAIM")]
            proc.send_signal(signal.SIGINT)

        run = self.run_ending(["-v", "-p", "1"], while_running=interrupt_while_blocked, env={"TZ": str(zone)})
        self.assertTrue(seen["blocked"], f"the program never waited for the time zone: {run.describe()}")
        self.assertEqual(seen["claims"], [], run.describe())
        self.assertEqual(run.exit_code, -signal.SIGINT, run.describe())
        self.assertNothingWritten(run)


if __name__ == "__main__":
    unittest.main()
