"""Whatever ends the program while a chip's button is down, its pins come
up: a stop signal through the press's own release (libusb), SIGKILL through
the guardian's raw usbfs write, a fault signal through its handler's; each
within the hold checks' allowance of the signal."""
import os
import signal
import unittest

import chip_harness as c
import linux_harness as h

CASES = [  # signal, how the run ends, what writes the release
    (signal.SIGTERM, -signal.SIGTERM, "the press"),
    (signal.SIGINT, -signal.SIGINT, "the press"),
    (signal.SIGHUP, -signal.SIGHUP, "the press"),
    (signal.SIGQUIT, -signal.SIGQUIT, "the press"),
    (signal.SIGKILL, -signal.SIGKILL, "the guardian"),
    (signal.SIGSEGV, -signal.SIGSEGV, "the fault handler"),
    (signal.SIGABRT, -signal.SIGABRT, "the fault handler"),
]


class ChipSignalTest(c.ChipTestCase):
    def test_each_ending_signal_during_the_hold_brings_the_pins_up(self):
        for number, status, releaser in CASES:
            with self.subTest(signal=signal.Signals(number).name, releaser=releaser):
                chip = self.fresh_bed().add()
                sent = []

                def signal_during_hold(proc):
                    self.assertTrue(c.pressed(chip), "no press byte")
                    chip.wait_for(lambda events: False, 0.03)
                    sent.append(c.now())
                    os.kill(proc.pid, number)

                run = self.run_chip(["-p", "8"], while_running=signal_during_hold)
                self.assertExit(run, status)
                self.assertNoGlitch(run, chip)
                release = c.wait_for_pins_high(chip, sent[0])
                self.assertIsNotNone(release, f"pins never high after the signal: {self.describe(run, chip)}")
                late_ms = (release.time - sent[0]) * 1000
                allowed = h.allowed_lateness_ms(sent[0], release.time)
                self.assertLess(late_ms, allowed, f"(allowed {allowed:.1f} ms) {self.describe(run, chip)}")
                # After a fault handler's release the guardian, still armed, writes 255 again.
                writes = [w.value for w in chip.writes()]
                self.assertEqual(writes[:3], [0xFF, h.BUTTON_BYTES[8], 0xFF], self.describe(run, chip))
                self.assertLessEqual(set(writes[3:]), set() if releaser == "the press" else {0xFF}, writes)
                # The guardian's and the handlers' release are raw bulk transfers, the press's go through libusb.
                self.assertEqual(chip.calls.count("BULK") > 0, releaser != "the press", chip.calls)
                # Nothing but usbfs requests reached the chip (no other device's write, say).
                self.assertEqual([name for name in chip.calls if name.startswith("0x")], [], chip.calls)


if __name__ == "__main__":
    unittest.main()
