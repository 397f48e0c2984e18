"""A hold that cannot be timed as planned still ends on time. A timer that
is set but never fires (a clock library intercepting timerfd) is backed by
the monotonic clock: the hold ends at 100 ms, status 0. With so few
descriptors that the hold's timer or whatever watches over the press cannot
be made, the run either refuses before pressing (status 1, a message), or
presses for the full interval: never a press held past its end, never a
status 0 for a press cut short."""
import resource
import unittest

import linux_harness as h


def descriptor_limit(count):
    def limited():
        resource.setrlimit(resource.RLIMIT_NOFILE, (count, count))
    return limited


class HoldTimerTest(h.LinuxProgramTestCase):
    def test_a_timer_that_never_fires_still_ends_the_hold_on_time(self):
        for words in (["-p", "7"], ["-v", "-p", "7"]):
            with self.subTest(words=words):
                run = self.run_ending(words, env=h.failing_calls("timer-never-armed"))
                self.assertExit(run, 0)
                self.assertOnePress(run, 7)

    def test_too_few_descriptors_never_hold_the_button_too_long_or_too_short(self):
        # Standard input, output and error take 0 to 2; the port takes the next.
        for limit in (4, 5, 6, 7):
            with self.subTest(RLIMIT_NOFILE=limit):
                run = self.run_ending(["-v", "-p", "1"], preexec=descriptor_limit(limit))
                trace = h.trace_once(lambda events: any(e.what == "PPWDATA" and e.byte == 0xFF for e in events)
                                     or events[-1:] and events[-1].what in ("PPRELEASE", "CLOSE while claimed"))
                presses = [e for e in trace if e.what == "PPWDATA" and e.byte != 0xFF and not e.refused]
                if not presses:
                    self.assertExit(run, 1)
                    self.assertTrue(run.error_lines and run.error_lines[0].startswith("zelk_ctrl: "), run.describe())
                    continue
                self.assertIn(run.exit_code, (0, 1), run.describe())
                releases = [e for e in trace if e.what == "PPWDATA" and e.byte == 0xFF and not e.refused]
                self.assertTrue(releases, f"never released: {run.describe()}")
                self.assertHeldOrSaid(run, presses[0], releases[0])


if __name__ == "__main__":
    unittest.main()
