"""Signals during the hold. A stop signal (any signal that can be caught
and whose default ends the process) cuts the hold short: the release byte
is still written, the port released, the released line logged; then the
program ends by that signal. SIGPIPE and SIGXFSZ, and signals the caller
set to be ignored, change nothing: the press runs its full interval. The
simulator sends the signals (--signal-at press:SIGNAL:MS, MS after the
press byte) and traces each one it sends."""
import os
import random
import signal
import time
import unittest

import linux_harness as h

SIGNAL_DELAY_MS = 30

# Every signal that can be caught and whose default ends the process, but
# the synchronous faults (SEGV, BUS, ILL, FPE, ABRT, TRAP, SYS), which must
# still end a broken program, and SIGPIPE and SIGXFSZ, which are ignored.
STOP_SIGNALS = [signal.SIGHUP, signal.SIGINT, signal.SIGQUIT, signal.SIGUSR1, signal.SIGUSR2, signal.SIGALRM,
                signal.SIGTERM, signal.SIGSTKFLT, signal.SIGVTALRM, signal.SIGPROF, signal.SIGIO, signal.SIGPWR,
                signal.SIGXCPU, signal.SIGRTMIN, signal.SIGRTMIN + 5, signal.SIGRTMAX]
# Signals that end the program however it handles them: 32 and 33, which
# the C library keeps for itself, and the synchronous faults when they come
# from outside. 255 still follows each one within 50 ms.
FATAL_SIGNALS = [32, 33, signal.SIGABRT, signal.SIGSEGV, signal.SIGBUS, signal.SIGFPE, signal.SIGILL,
                 signal.SIGTRAP, signal.SIGSYS]
RELEASE_AFTER_SIGNAL_MS = 50


def signal_name(number):
    try:
        return signal.Signals(number).name
    except ValueError:
        if number < signal.SIGRTMIN:
            return f"signal {number}"
        return f"SIGRTMIN+{number - signal.SIGRTMIN}"


# What the program says of log lines it had to drop (its own words).
LINE_NOT_TAKEN = b"its reader did not take them in time"


def after_press(number, delay_ms):
    return ["--signal-at", f"press:{int(number)}:{delay_ms}"]


def signals_sent(run):
    return [e for e in run.trace if e.what == "SIGNAL"]


class InterruptedHoldTest(h.LinuxProgramTestCase):
    def assertCutShortBy(self, run, stop):
        """Ended by `stop`: pressed, released soon after the signal, before
        the interval's end, and the port released."""
        self.assertEqual(run.exit_code, -stop, run.describe())
        self.assertEqual([w.byte for w in run.writes], [0xEF, 0xFF], run.describe())
        press, release = run.writes
        sent = signals_sent(run)[0]
        self.assertLess(press.time, sent.time, run.describe())
        self.assertLess(sent.time, release.time, run.describe())
        # The release follows the signal at once, and never waits out the interval.
        h.assert_in_time((release.time - press.time) * 1000, h.HOLD_MS, f"press to release: {run.describe()}")
        self.assertEqual([e.what for e in run.trace if e.what.startswith("PP")][-1], "PPRELEASE", run.describe())

    def test_each_stop_signal_during_the_hold_releases_then_ends_the_run(self):
        for stop in STOP_SIGNALS:
            with self.subTest(signal=signal_name(stop)):
                run = h.run_program(["-v", "-p", "5"], simulator_options=after_press(stop, SIGNAL_DELAY_MS))
                self.assertCutShortBy(run, stop)
                self.assertGreaterEqual((run.writes[1].time - run.writes[0].time) * 1000, SIGNAL_DELAY_MS)
                lines = run.lines
                if len(lines) == 2 and LINE_NOT_TAKEN in run.stderr:
                    # After a stop signal the released line has only a moment to be
                    # written; a log thread that got no processor meanwhile drops it
                    # and says so. The machine's load: tried again.
                    raise h.Late(f"the released line was not written in time: {run.describe()}")
                self.assertEqual(len(lines), 3, run.describe())
                self.assertRegex(lines[2], h.RELEASED)

    def test_each_fatal_signal_during_the_hold_still_releases_at_once(self):
        for fatal in FATAL_SIGNALS:
            with self.subTest(signal=signal_name(fatal)):
                run = h.run_program(["-v", "-p", "5"], simulator_options=after_press(fatal, SIGNAL_DELAY_MS))
                self.assertEqual(run.exit_code, -fatal, run.describe())
                # The release may be written by what outlives the program.
                trace = h.trace_once(lambda events: any(e.what == "PPWDATA" and e.byte == 0xFF for e in events))
                writes = [e for e in trace if e.what == "PPWDATA"]
                # The program and what watches over it may both write 255; nothing else follows the press.
                self.assertEqual([(w.byte, w.refused) for w in writes[:2]], [(0xEF, False), (0xFF, False)],
                                 f"{trace!r} {run.describe()}")
                self.assertTrue(all(w.byte == 0xFF for w in writes[1:]), f"{trace!r} {run.describe()}")
                (sent,) = [e for e in trace if e.what == "SIGNAL"]
                self.assertLess(writes[0].time, sent.time, run.describe())
                h.assert_in_time((writes[1].time - sent.time) * 1000, RELEASE_AFTER_SIGNAL_MS,
                                 f"signal to release: {trace!r}")

    def test_sigpipe_and_sigxfsz_are_ignored_during_the_hold(self):
        for ignored in (signal.SIGPIPE, signal.SIGXFSZ):
            with self.subTest(signal=ignored.name):
                run = h.run_program(["-v", "-p", "3"], simulator_options=after_press(ignored, SIGNAL_DELAY_MS))
                self.assertExit(run, 0)
                self.assertOnePress(run, 3)
                self.assertEqual(len(signals_sent(run)), 1, run.describe())

    def test_a_signal_the_caller_ignores_stays_ignored(self):
        background_job = ["sh", "-c", '"$0" "$@" & wait $!']  # a non-interactive shell ignores SIGINT there
        for prefix, ignored in ((["nohup"], signal.SIGHUP), (background_job, signal.SIGINT)):
            with self.subTest(prefix=prefix[0], signal=ignored.name):
                run = h.run_program(["-p", "3"], command_prefix=prefix,
                                    simulator_options=after_press(ignored, SIGNAL_DELAY_MS))
                self.assertExit(run, 0)
                self.assertOnePress(run, 3)  # the full interval
                self.assertEqual(len(signals_sent(run)), 1, run.describe())

    def test_ctrl_z_during_the_hold_suspends_the_program_after_the_release(self):
        stopped_after_release = []

        def resume_once_stopped(proc):
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline:
                with open(f"/proc/{proc.pid}/stat") as stat:
                    state = stat.read().rsplit(")", 1)[1].split()[0]
                if state == "T":
                    released = "PPRELEASE" in [e.what for e in h.read_trace(h.machine().trace)][-1:]
                    stopped_after_release.append(released)
                    break
                time.sleep(0.005)
            proc.send_signal(signal.SIGCONT)

        # A process group of its own, whose parent (this test) stands outside it:
        # the kernel drops stop signals to an orphaned group, and whether the
        # test's own group is orphaned depends on how the suite was started.
        run = h.run_program(["-p", "3"], simulator_options=after_press(signal.SIGTSTP, SIGNAL_DELAY_MS),
                            preexec=lambda: os.setpgid(0, 0), while_running=resume_once_stopped)
        self.assertExit(run, 0)
        self.assertOnePress(run, 3)  # the full interval
        self.assertEqual(stopped_after_release, [True], run.describe())

    def test_of_two_stop_signals_the_first_decides(self):
        # The second comes while the release byte is written, so it waits
        # for the run's end together with the first.
        for first, second in ((signal.SIGTERM, signal.SIGINT), (signal.SIGINT, signal.SIGTERM)):
            with self.subTest(first=first.name, second=second.name):
                run = h.run_program(["-p", "5"], simulator_options=[*after_press(first, SIGNAL_DELAY_MS),
                                                                    "--signal-at", f"release:{int(second)}"])
                self.assertCutShortBy(run, first)
                self.assertEqual([e.byte for e in signals_sent(run)], [first, second], run.describe())

    def test_a_stop_signal_racing_the_start_of_the_wait_is_never_missed(self):
        # Signals at random moments around the press byte and the start of the
        # hold's wait, some sent before the press byte's write has even
        # returned: each one, once the byte is written, ends the hold at once.
        chance = random.Random(13)
        for attempt in range(40):
            delay = round(chance.uniform(0, 1), 3) if attempt % 3 else None
            with self.subTest(attempt=attempt, delay_ms=delay):
                when = f"press:{int(signal.SIGTERM)}" + ("" if delay is None else f":{delay}")
                run = h.run_program(["-p", "5"], simulator_options=["--signal-at", when])
                self.assertCutShortBy(run, signal.SIGTERM)

if __name__ == "__main__":
    unittest.main()
