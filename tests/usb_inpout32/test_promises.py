"""The table of promises (tests/cases/promises.py) on the path usb-windows:
the unchanged zelk_ctrl.exe pressing through the USB port library and its
chip keeper on the stand-in ftd2xx.dll under Wine. Kills are done to the
program's Wine process (as TerminateProcess), the releaser's stop to the
keeper's (SIGSTOP, as a suspended process); the chip's refusals and
unplugging are the stand-in's (sim/ftd2xx).

    python3 tests/usb_inpout32/test_promises.py -v
"""
import os
import signal
import subprocess
import sys
import time
import unittest

import usb_harness
from usb_harness import harness
from test_keeper import A1, NAMED, Started, stop_keeper_into_hold, the_keeper

sys.path.insert(0, str(usb_harness.REPO / "tests" / "cases"))
import promises as table  # noqa: E402
from late_tries import Late, TriedAgainWhenLate  # noqa: E402
from pkill_mid_hold import ReadyPkill, assert_killed_before_its_own_end  # noqa: E402

PATH = "usb-windows"
# The stand-in counts the chip's writes over its life: the set-up's 255 is
# the first, the press byte the second, the release the third.
RELEASE_WRITE = 3
# The chip's faults, as the stand-in's options, and the boxes they bring
# (profile mode shows the library's words in a box in the access itself).
# Unplugged just before the release: from the chip's side the same as 30 ms
# into the hold, since nothing is written between the press and the release.
SIMULATED = {
    "release-refused-once": (f"refuse={RELEASE_WRITE}", 0),
    "release-refused-always": (f"refuse={RELEASE_WRITE}+", 1),
    "unplugged-mid-hold": (f"unplug={RELEASE_WRITE}", 1),
}
KILL_INTO_HOLD_S = 0.05
STOP_INTO_HOLD_S = 0.03
# A kill later than this into the 100 ms hold no longer falls within it.
KILL_LATEST_S = 0.08
RELEASE_SEEN_S = 10


def lateness_ms(begin, end):
    """What Wine's own plain timer lost over [begin, end] (unix times), on top
    of the harness's median allowance, never more than 90 % of the hold: a
    doubled hold or a release that never comes fails however busy the
    machine is."""
    late, beside = harness.timer_floor_lateness([(begin, end)])
    worst = max(late, default=0.0) if beside else 0.0
    return min(harness.HOLD_MEDIAN_LATE_MS + worst, 0.9 * table.HOLD_MS)


def outcome_of(status, stderr, fault_at, events):
    chip = [e for e in events if e.chip == "A1"]
    writes = [(e.time, int(e.event.split()[1], 16), "refused" not in e.event and "timed out" not in e.event)
              for e in chip if e.event.startswith("write ")]
    closed = next((e.time for e in chip if e.event == "close"), float("inf"))
    return table.Outcome(status=status, stderr=stderr.replace("\r\n", "\n"), fault_at=fault_at, writes=writes,
                         given_back=closed)


def kill_during_hold(fault, run):
    """Does the timed fault 50 ms into the hold of `run`; its moment, when
    the fault was done (pkill takes a while) and what pkill said it killed."""
    if fault == "sigkill-mid-hold":
        return timed_kill(run, lambda: os.kill(run.proc.pid, signal.SIGKILL) or "")
    with ReadyPkill(os.getsid(run.proc.pid)) as pkill:
        return timed_kill(run, pkill.now)


def timed_kill(run, kill):
    pressed, _ = run.wait_pins("the press", lambda pins: pins != 0xFF)
    time.sleep(max(0.0, pressed + KILL_INTO_HOLD_S - time.time()))
    at = time.time()
    if at > pressed + KILL_LATEST_S:
        raise Late(f"the kill came {1000 * (at - pressed):.0f} ms after the press")
    said = kill()
    return at, time.time(), said


def assert_killed_within_hold(status, done, said, run):
    """A kill done after the program's own release is tried again
    (pkill_mid_hold.py)."""
    if status != 0:
        return
    pressed, _ = run.wait_pins("the press", lambda pins: pins != 0xFF)
    released = next((t for t, pins in usb_harness.pin_states(run.chip()) if t > pressed and pins == 0xFF), None)
    assert_killed_before_its_own_end(status, released, done, said)


class Driver:
    path = PATH

    def press(self, row):
        if row.fault in SIMULATED:
            return self.press_on_faulty_chip(row)
        if row.fault == "releaser-stopped":
            return self.press_with_keeper_stopped(row)
        run = Started(chips=A1, program_args=["-p", str(row.button)])
        try:
            killed, done, said = kill_during_hold(row.fault, run)
            status = run.proc.wait(timeout=60)
            assert_killed_within_hold(status, done, said, run)
            # The keeper's release, or none within a generous while: the row's bound says which is wrong.
            try:
                run.wait_pins("every line high", lambda pins: pins == 0xFF, after=killed, timeout=RELEASE_SEEN_S)
                run.wait_closed(killed)
            except AssertionError:
                pass
            return outcome_of(status, "\n".join(run.said()) + ("\n" if run.said() else ""), killed, run.chip())
        finally:
            run.cleanup()

    def press_with_keeper_stopped(self, row):
        """The chip keeper, which writes the program's release, stopped 30 ms
        into the hold; the library's box (profile mode) closed as it comes.
        A program that never ends fails here, by the deadlines."""
        run = Started(chips=A1, program_args=["-p", str(row.button)])
        try:
            # Found while it sets the chip up, so that the stop comes soon after the press is seen.
            keeper = the_keeper(run)
            pressed, _ = run.wait_pins("the press", lambda pins: pins != 0xFF)
            _, stopped = stop_keeper_into_hold(run, pressed, STOP_INTO_HOLD_S, keeper)
            if stopped > pressed + KILL_LATEST_S:
                raise Late(f"the stop came {1000 * (stopped - pressed):.0f} ms after the press")
            run.close_boxes(timeout=table.USB_KEEPER_PATIENCE_MS / 1000 + 25)
            try:
                status = run.proc.wait(timeout=30)
            except subprocess.TimeoutExpired:
                raise AssertionError(f"the program still runs, its keeper stopped: {run.chip()}") from None
            try:
                run.wait_closed(stopped)
            except AssertionError:
                pass
            return outcome_of(status, "\n".join(run.said()) + ("\n" if run.said() else ""), stopped, run.chip())
        finally:
            run.cleanup()

    def press_on_faulty_chip(self, row):
        option, boxes = SIMULATED[row.fault]
        run = usb_harness.run(["-p", str(row.button)], chips=f"{A1},{option}", device=NAMED, boxes=boxes)
        return outcome_of(run.exit_code, run.stderr.decode("latin-1"), None, run.chip)


@harness.require_tools(harness.PROGRAM, usb_harness.USB_LIBRARY, usb_harness.KEEPER, usb_harness.FTD2XX,
                       harness.WINPROBE)
class UsbWindowsPromises(TriedAgainWhenLate):
    def test_every_row_on_the_usb_library(self):
        driver = Driver()
        rows = table.applying_to(PATH)
        self.assertTrue(rows)
        for row in rows:
            with self.subTest(row.name):
                outcome = driver.press(row)
                table.assert_kept(self, row.on(PATH), outcome, lateness_ms, f"{row.name} on {PATH}: {outcome}")

    def test_every_row_says_whether_it_applies(self):
        for row in table.PROMISES:
            rule = row.paths.get(PATH)
            self.assertTrue(rule is True or isinstance(rule, dict) or (isinstance(rule, str) and rule), row.name)
            if isinstance(rule, dict):
                self.assertLessEqual(set(rule), set(table.Promise.__dataclass_fields__), row.name)


if __name__ == "__main__":
    unittest.main()
