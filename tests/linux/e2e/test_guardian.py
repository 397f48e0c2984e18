"""Whatever ends the program during the hold, the button comes up. Killed
by SIGKILL (alone or with its whole process group), which no handler can
see, 255 still reaches the port within 50 ms of the kill; so it does when
memory runs out after the press byte, where the run then ends normally
(status 0, or 1 with its message) and never by a crash. A normal press
leaves nothing behind that writes to the port after the run."""
import os
import signal
import unittest

import linux_harness as h

KILL_AFTER_MS = 50
RELEASE_AFTER_KILL_MS = 50


def released(events):
    return any(e.what == "PPWDATA" and e.byte == 0xFF and not e.refused for e in events)


class GuardianTest(h.LinuxProgramTestCase):
    def test_sigkill_during_the_hold_still_releases_the_button(self):
        cases = [  # what the simulator kills, the option, how the program is started
            ("the program", f"press:{int(signal.SIGKILL)}:{KILL_AFTER_MS}", None),
            # A group of its own, so that the kill reaches the program's whole group and not the test's.
            ("its process group", f"press:{int(signal.SIGKILL)}:{KILL_AFTER_MS}:group", lambda: os.setpgid(0, 0)),
        ]
        for killed, option, preexec in cases:
            with self.subTest(killed=killed):
                run = h.run_program(["-v", "-p", "2"], simulator_options=["--signal-at", option], preexec=preexec)
                self.assertEqual(run.exit_code, -signal.SIGKILL, run.describe())
                # Whatever releases the button may write after the program is gone.
                trace = h.trace_once(released)
                writes = [e for e in trace if e.what == "PPWDATA"]
                self.assertEqual([(w.byte, w.refused) for w in writes], [(0xFD, False), (0xFF, False)],
                                 f"{trace!r} {run.describe()}")
                (kill,) = [e for e in trace if e.what == "SIGNAL"]
                self.assertLess(writes[0].time, kill.time)
                self.assertLess((writes[1].time - kill.time) * 1000, RELEASE_AFTER_KILL_MS, f"{trace!r}")
                # And the port is let go.
                trace = h.trace_once(lambda events: events[-1].what in ("PPRELEASE", "CLOSE while claimed"))
                self.assertIn(trace[-1].what, ("PPRELEASE", "CLOSE while claimed"), f"{trace!r}")

    def test_a_normal_press_leaves_nothing_that_writes_later(self):
        for words in (["-p", "4"], ["-v", "-p", "4"]):
            with self.subTest(words=words):
                run = h.run_program(words)
                self.assertExit(run, 0)
                self.assertOnePress(run, 4)
                # Anything still watching over the press has nothing more to write.
                later = h.trace_once(lambda events: len(events) > len(run.trace), deadline_s=0.3)
                self.assertEqual(later, run.trace, run.describe())

    def test_memory_running_out_after_the_press_byte_still_releases_on_time(self):
        for words in (["-p", "1"], ["-v", "-p", "1"], ["-v", "-l", "-p", "1"]):
            with self.subTest(words=words):
                run = h.run_program(words, env=h.failing_calls("memory-after-press"))
                self.assertIn(run.exit_code, (0, 1), run.describe())  # never a crash signal
                trace = h.trace_once(released)
                writes = [(e.byte, e.refused) for e in trace if e.what == "PPWDATA"]
                self.assertEqual(writes, [(0xFE, False), (0xFF, False)], f"{trace!r} {run.describe()}")
                press, release = [e for e in trace if e.what == "PPWDATA"]
                self.assertHeldOrSaid(run, press, release)


if __name__ == "__main__":
    unittest.main()
