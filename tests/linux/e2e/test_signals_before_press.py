"""Stop signals before the press, and a port that cannot be claimed. Until
the port is claimed, the caller's handling of signals stands: a stop signal
while the port is opened or claimed ends the run by that signal with
nothing written to the port, even while the claim waits for a port that
another program holds. A claim that fails is reported (status 1)."""
import errno
import os
import random
import signal
import threading
import time
import unittest

import linux_harness as h

# The program opens the port's device and claims it once, for the press.
PRESS_CLAIM = 1


def signals_at(when, *numbers):
    options = []
    for number in numbers:
        options += ["--signal-at", f"{when}:{int(number)}"]
    return options


def events(run):
    return [e.what for e in run.trace]


def wait_for_trace(what, deadline_s=10):
    deadline = time.monotonic() + deadline_s
    while time.monotonic() < deadline:
        if what in [e.what for e in h.read_trace(h.machine().trace)]:
            return True
        time.sleep(0.005)
    return False


class StopBeforeThePressTest(h.LinuxProgramTestCase):
    def test_a_stop_signal_while_opening_or_claiming_presses_nothing(self):
        for when in ("open", f"PPCLAIM#{PRESS_CLAIM}"):
            for stop in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
                with self.subTest(when=when, signal=stop.name):
                    run = h.run_program(["-v", "-p", "2"], simulator_options=signals_at(when, stop))
                    self.assertEqual(run.exit_code, -stop, run.describe())
                    self.assertIn("SIGNAL", events(run), run.describe())
                    self.assertNothingWritten(run)
                    self.assertNotRegex(run.stdout.decode("latin-1"), "pressed")

    def test_of_two_stop_signals_at_the_claim_the_first_decides(self):
        for first, second in ((signal.SIGTERM, signal.SIGINT), (signal.SIGINT, signal.SIGTERM)):
            with self.subTest(first=first.name, second=second.name):
                run = h.run_program(["-p", "2"], simulator_options=signals_at(f"PPCLAIM#{PRESS_CLAIM}", first, second))
                self.assertEqual(run.exit_code, -first, run.describe())
                self.assertNothingWritten(run)

    def test_a_stop_signal_just_after_the_claim_never_leaves_the_button_down(self):
        # Before the press byte: no press at all; after it: cut short and released.
        chance = random.Random(15)
        for attempt in range(30):
            delay = round(chance.uniform(0, 3), 3)
            with self.subTest(attempt=attempt, delay_ms=delay):
                run = h.run_program(["-v", "-p", "2"], simulator_options=[
                    "--signal-at", f"PPCLAIM#{PRESS_CLAIM}:{int(signal.SIGTERM)}:{delay}"])
                self.assertEqual(run.exit_code, -signal.SIGTERM, run.describe())
                bytes_written = [w.byte for w in run.writes]
                self.assertIn(bytes_written, ([], [0xFD, 0xFF]), run.describe())
                if bytes_written:
                    held_ms = (run.writes[1].time - run.writes[0].time) * 1000
                    h.assert_in_time(held_ms, h.HOLD_MS, f"press to release: {run.describe()}")
                # Released, or closed by the end of a process stopped before it deferred the signal.
                self.assertIn([e for e in events(run) if e != "SIGNAL"][-1], ("PPRELEASE", "CLOSE while claimed"),
                              run.describe())

    def run_against_a_busy_port(self, while_waiting):
        """Runs a press while the test holds the port; while_waiting(proc,
        held) is called once the program's claim waits."""
        h.machine().trace.write_text("")
        with h.HeldPort() as held:
            def waiting(proc):
                self.assertTrue(wait_for_trace("PPCLAIM waiting"), "the program's claim never waited")
                while_waiting(proc, held)
            return h.run_program(["-v", "-p", "2"], while_running=waiting, timeout=10)

    def test_a_stop_signal_while_waiting_for_a_busy_port_ends_the_run_at_once(self):
        for stop in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=stop.name):
                ended_after = []

                def stop_it(proc, held):
                    sent = time.monotonic()
                    proc.send_signal(stop)
                    try:
                        proc.wait(5)
                    finally:
                        ended_after.append(time.monotonic() - sent)
                        held.release()  # a program that still waits must not wait for ever

                run = self.run_against_a_busy_port(stop_it)
                self.assertEqual(run.exit_code, -stop, run.describe())
                self.assertLess(ended_after[0], 0.5, run.describe())
                self.assertIn("PPCLAIM interrupted", events(run), run.describe())
                self.assertNothingWritten(run)

    def test_a_busy_port_is_pressed_once_its_holder_lets_go(self):
        def let_go(proc, held):
            time.sleep(0.05)
            held.release()

        run = self.run_against_a_busy_port(let_go)
        self.assertExit(run, 0)
        self.assertOnePress(run, 2)

    def test_a_claim_that_fails_is_reported(self):
        run = h.run_program(["-v", "-p", "2"], simulator_options=["--fail-claim", str(errno.EBUSY)])
        self.assertExit(run, 1)
        self.assertNothingWritten(run)
        self.assertIn("PPCLAIM refused", events(run), run.describe())
        self.assertRegex(run.stderr.decode(), r"^zelk_ctrl: cannot (open|claim) the parallel port parport0 at 0x278\b")
        self.assertEqual(run.stderr.decode().count("\n"), 1, run.describe())


if __name__ == "__main__":
    unittest.main()
