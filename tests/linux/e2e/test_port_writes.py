"""Port writes that fail. A refused press byte ends the run with status 1
and says nothing was pressed. A refused release byte is tried again until
shortly after the hold's end; if it never gets through (or the device was
unplugged during the hold), the run ends with status 3 and says the button
may still be pressed. A release refused once and then taken is a normal
press. The simulator refuses the writes (--fail-write, --vanish-at)."""
import errno
import unittest

import linux_harness as h

PORT = "the parallel port parport0 at 0x278"


def press_failed(reason):
    return f"zelk_ctrl: the press could not be written to {PORT}: {reason}; nothing was pressed"


def release_failed(reason, button):
    return f"zelk_ctrl: the release could not be written to {PORT}: {reason}; button #{button} may still be pressed"


class PortWriteTest(h.LinuxProgramTestCase):
    def test_a_refused_press_byte_presses_nothing(self):
        for words in (["-p", "3"], ["-v", "-p", "3"]):
            with self.subTest(words=words):
                run = h.run_program(words, simulator_options=["--fail-write", f"press:{errno.EIO}"])
                self.assertExit(run, 1)
                self.assertEqual(run.error_lines, [press_failed("Input/output error")], run.describe())
                self.assertEqual([(w.byte, w.refused) for w in run.writes][:1], [(0xFB, True)], run.describe())
                # Nothing but a release may follow it, and the port is let go.
                self.assertTrue(all(w.byte == 0xFF for w in run.writes[1:]), run.describe())
                self.assertIn(run.trace[-1].what, ("PPRELEASE", "CLOSE while claimed"), run.describe())
                self.assertFalse(any(h.RELEASED.match(line) for line in run.lines), run.describe())

    def test_a_release_byte_that_never_gets_through_is_retried_then_told(self):
        cases = [  # simulator options, the reason told, whether it is tried again
            (["--fail-write", f"release:{errno.EIO}"], "Input/output error", True),
            # Unplugged 50 ms into the hold: every later request fails with
            # ENODEV, and a device that has gone never comes back on the
            # descriptor that was open on it: tried once.
            (["--vanish-at", "press:50"], "No such device", False),
        ]
        for options, reason, tried_again in cases:
            with self.subTest(options=options):
                run = h.run_program(["-p", "6"], simulator_options=options)
                self.assertExit(run, 3)
                self.assertEqual(run.error_lines, [release_failed(reason, 6)], run.describe())
                press, *releases = run.writes
                self.assertEqual((press.byte, press.refused), (0xDF, False), run.describe())
                if tried_again:
                    self.assertGreaterEqual(len(releases), 2, run.describe())
                else:
                    self.assertEqual(len(releases), 1, run.describe())
                self.assertTrue(all(w.byte == 0xFF and w.refused for w in releases), run.describe())
                hold_end = press.time + h.HOLD_MS / 1000
                # The first try at the hold's end, the last one soon after it.
                self.assertGreaterEqual(releases[0].time, hold_end, run.describe())
                h.assert_in_time((releases[-1].time - hold_end) * 1000, h.HOLD_LATE_MS,
                                 f"hold's end to the last try: {run.describe()}")

    def test_a_release_byte_refused_once_is_a_normal_press(self):
        run = h.run_program(["-v", "-p", "2"], simulator_options=["--fail-write", f"release#1:{errno.EIO}"])
        self.assertExit(run, 0)
        self.assertEqual(run.stderr, b"", run.describe())
        self.assertEqual([(w.byte, w.refused) for w in run.writes], [(0xFD, False), (0xFF, True), (0xFF, False)],
                         run.describe())
        press, _, release = run.writes
        held_ms = (release.time - press.time) * 1000
        self.assertGreaterEqual(held_ms, h.HOLD_MS, run.describe())
        late_ms = h.allowed_lateness_ms(press.time, release.time)
        h.assert_in_time(held_ms, h.HOLD_MS + late_ms, f"the hold (allowed {late_ms:.1f} ms late) {run.describe()}")
        self.assertEqual(run.trace[-1].what, "PPRELEASE", run.describe())
        self.assertRegex(run.lines[-1], h.RELEASED)


if __name__ == "__main__":
    unittest.main()
