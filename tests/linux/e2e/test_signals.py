"""A run stopped during the hold: the release byte is still written, the
port released, the released line logged; then the program ends by the
signal. The simulator sends the signal 30 ms after the press byte."""
import signal
import unittest

import linux_harness as h

SIGNAL_DELAY_MS = 30


class InterruptedHoldTest(h.LinuxProgramTestCase):
    def test_a_stop_signal_during_the_hold_still_releases(self):
        for stop in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal=stop.name):
                run = h.run_program(["-v", "-p", "5"],
                                    simulator_options=["--signal-after-press", f"{int(stop)}:{SIGNAL_DELAY_MS}"])
                self.assertEqual(run.exit_code, -stop, run.describe())  # ended by that signal
                self.assertEqual([w.byte for w in run.writes], [0xEF, 0xFF], run.describe())
                press, release = run.writes
                held_ms = (release.time - press.time) * 1000
                # Cut short: released after the signal, before the 100 ms an
                # uninterrupted hold never falls short of.
                self.assertGreaterEqual(held_ms, SIGNAL_DELAY_MS, run.describe())
                self.assertLess(held_ms, h.HOLD_MS, run.describe())
                self.assertEqual(run.trace[-1].what, "PPRELEASE", run.describe())
                lines = run.lines
                self.assertEqual(len(lines), 3, run.describe())
                self.assertRegex(lines[2], h.RELEASED)


if __name__ == "__main__":
    unittest.main()
