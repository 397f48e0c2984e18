"""Window mode and profile mode on a USB bit-bang chip through the launcher:
the settings' `usb device` line makes the port keeper drive that chip's
pins for the unchanged Windows program's Out32 on the port address
(bridge_harness.py, with the emulated chips of sim/ftdi_chip).

The keeper is the process that opens the chip, so it alone gets umockdev's
library: the test's copy of the installed layout has, beside the library, a
script named zelk-port-keeper (the library looks there first) that adds the
preload and starts the built keeper. Wine itself and the shipped files are
unchanged. Needs root, a display, Wine and Debian's python3 with gi.

The keeper started is the one of this python's width (x86_64 here), behind
the library of the width Wine runs, on every kernel: umockdev serves only
programs of the testbed's own width (its preload and the testbed speak in
unsigned longs, and the chip's ioctls carry pointers), and the library and
keeper speak one layout whatever their widths (keeper_protocol.h). Where
Wine runs the i686 program, the i386 library thus drives the 64-bit keeper
here; the i386 keeper's chip code is the same source, but only a 32-bit
testbed could run it. The output says which keeper runs.

    /usr/bin/python3 tests/wine_bridge/test_keeper_usb.py -v
"""
import contextlib
import os
import signal
import struct
import sys
import time
import unittest
from pathlib import Path

from bridge_harness import (LIBRARY, NATIVE, BridgeCase, WindowRun, assert_released_soon_after, bridge,
                            guardian_before_press, probe_ok, run_launcher, set_hold, the_keeper)
import harness as wine_harness  # noqa: E402  (on the path bridge_harness sets)
import linux_harness as h  # noqa: E402
import promises as promise_table  # noqa: E402  (tests/cases, on the path linux_harness sets)
from pkill_mid_hold import ReadyPkill, assert_killed_before_its_own_end, first_release  # noqa: E402

sys.path.insert(0, str(h.REPO / "sim" / "ftdi_chip"))
try:
    from ftdi_chip import BITMODE_RESET, ChipTestbed  # noqa: E402
except (ImportError, ValueError) as error:
    h._fail_setup(f"the emulated USB chip cannot load ({error}): run with Debian's /usr/bin/python3 "
                  "and install umockdev, gir1.2-umockdev-1.0, python3-gi")

# The testbed's width names the keeper's folder, as the native build lays them out.
TESTBED_WIDTH = "x86_64" if struct.calcsize("P") == 8 else "i386"
KEEPER = LIBRARY.parent.parent / TESTBED_WIDTH / "zelk-port-keeper"
print(f"chip cases: the {LIBRARY.parent.name} library with the {TESTBED_WIDTH} keeper {KEEPER} "
      "(umockdev's width)", file=sys.stderr)
SOCKETS_KEPT = Path(os.environ.get("ZELK_TEST_SOCKETS_KEPT",
                                   NATIVE / "tests" / "linux" / "testbed_sockets_kept.so"))
NAMED = "s:0x0403:0x6001:ZELK0001"
BUTTON_BYTES = h.BUTTON_BYTES
HOLD_MS = 100  # the window's and profile mode's hold unless changed
HOLD_LATE_MS = float(os.environ.get("ZELK_TEST_BRIDGE_HOLD_LATE_MS", "300"))
BOX_TITLE = "inpout32.dll"


def chip_ini(name, port_address="0x278"):
    return f"[zelk control]\nport address={port_address}\nusb device={name}\n"


def presses(events):
    return [e for e in events if e.kind == "write" and e.value != 0xFF]


def pins(events):
    return [e for e in events if e.kind == "pins"]


def writes(events):
    return [e for e in events if e.kind == "write"]


def new_testbed(case):
    """A testbed of emulated chips that only the keeper sees: a script in
    its place, beside the library, preloads umockdev's library."""
    bed = ChipTestbed()
    case.addCleanup(bed.close)
    wrapper = bridge().libdir / "wine" / "zelk-port-keeper"
    env = bed.env(str(SOCKETS_KEPT))
    wrapper.write_text("#!/bin/sh\n"
                       f"LD_PRELOAD='{env['LD_PRELOAD']}' UMOCKDEV_DIR='{env['UMOCKDEV_DIR']}' "
                       f"exec '{KEEPER}' \"$@\"\n")
    wrapper.chmod(0o755)
    case.addCleanup(lambda: wrapper.unlink(missing_ok=True))
    case.addCleanup(time.sleep, 0.3)  # the keeper's end, before the testbed goes (umockdev aborts it)
    return bed


class ChipThroughTheKeeper(BridgeCase):
    @classmethod
    def setUpClass(cls):
        if not SOCKETS_KEPT.exists():
            h._fail_setup(f"not built: {SOCKETS_KEPT}")
        if not KEEPER.exists():
            h._fail_setup(f"not built: {KEEPER}, the keeper of the emulated chip's width: it needs "
                          f"libwine-dev of this machine's architecture (scripts/setup.sh), then "
                          "scripts/build.sh native")
        super().setUpClass()

    def setUp(self):
        self.bed = new_testbed(self)
        bridge().machine.trace.write_text("")

    def describe(self, *chips):
        return "; ".join(f"{c.serial}: {[(round(e.time, 4), e.kind, e.value) for e in c.snapshot()]}" for c in chips)

    def port_writes(self):
        return [e for e in h.read_trace(bridge().machine.trace) if e.what == "PPWDATA"]

    def wait_chip(self, chip, condition, deadline_s=15):
        """condition(events) within the deadline (it runs under the chip's lock: events only)."""
        self.assertTrue(chip.wait_for(condition, deadline_s), self.describe(chip))

    def window_pressing(self, hold_ms, button):
        """A window on a fresh chip, its hold set to hold_ms and `button`
        clicked: (the window, the chip, the press byte's write)."""
        chip = self.bed.add()
        window = WindowRun(settings=chip_ini(NAMED))
        self.addCleanup(window.cleanup)
        set_hold(window, hold_ms)
        window.click(f"P{button}")
        self.wait_chip(chip, presses)
        return window, chip, presses(chip.snapshot())[0]

    def assertPinsHighSoonAfter(self, chip, ended, what):
        """Every pin high soon after the end at `ended` (bridge_harness's bound)."""
        self.wait_chip(chip, lambda events: any(e.value == 0xFF and e.time >= ended for e in pins(events)), 5)
        release = next(e for e in chip.pin_states() if e.value == 0xFF and e.time >= ended)
        assert_released_soon_after(ended, release.time, f"{what}: {self.describe(chip)}")

    def assertHolds(self, chip, buttons, hold_ms=HOLD_MS):
        """Each press byte in turn, each released hold_ms later (not earlier),
        and no line low at any other moment: set-up and give-back glitch-free."""
        writes = chip.writes()
        pressed = [w for w in writes if w.value != 0xFF]
        self.assertEqual([w.value for w in pressed], [BUTTON_BYTES[b] for b in buttons], self.describe(chip))
        for press in pressed:
            release = next((w for w in writes if w.time > press.time and w.value == 0xFF), None)
            self.assertIsNotNone(release, self.describe(chip))
            held_ms = (release.time - press.time) * 1000
            self.assertGreaterEqual(held_ms, hold_ms - 1, self.describe(chip))
            self.assertLess(held_ms, hold_ms + HOLD_LATE_MS, self.describe(chip))
        states = [e.value for e in chip.pin_states()]
        collapsed = [v for at, v in enumerate(states) if at == 0 or states[at - 1] != v]
        expected = [0xFF]
        for button in buttons:
            expected += [BUTTON_BYTES[button], 0xFF]
        self.assertEqual(collapsed, expected, self.describe(chip))

    def test_a_click_after_the_idle_give_back_opens_the_chip_without_a_glitch(self):
        """The keeper gives the chip back when idle and opens it again at the
        next click, from bit-bang with its outputs on and 255 latched: the
        chip's reset clears that latch, so its pins are inputs first."""
        chip = self.bed.add()
        window = WindowRun(settings=chip_ini(NAMED))
        self.addCleanup(window.cleanup)
        for count, button in enumerate((2, 4, 1), start=1):
            window.click(f"P{button}")
            self.wait_chip(chip, lambda events, n=count: len(presses(events)) >= n
                           and pins(events)[-1].value == 0xFF and writes(events)[-1].value == 0xFF)
            # Given back: the interface released (250 ms after the last access).
            self.assertTrue(h.wait_until(lambda n=count: chip.calls.count("RELEASEINTERFACE") >= n, 10),
                            f"never given back: {chip.calls}")
        self.assertEqual(chip.calls.count("CLAIMINTERFACE"), 3, chip.calls)
        self.assertHolds(chip, [2, 4, 1])

    def test_profile_mode_opens_the_chip_from_any_state_without_a_glitch(self):
        states = [  # what the chip was left in, as FtdiChip.leave()'s arguments
            ("bit-bang, outputs on, 255 latched (as every press leaves it)", {}),
            ("bit-bang, outputs on, a line left low", {"latch": 0xFB}),
            ("serial function, RTS# and DTR# low", {"mode": BITMODE_RESET, "rts": True, "dtr": True}),
        ]
        for number, (state, left) in enumerate(states):
            with self.subTest(state=state):
                # A serial of its own: a case that fails leaves no twin for the next.
                chip = self.bed.add(serial=f"ZELKLEFT{number}")
                chip.leave(**left)
                run = run_launcher(["-p", "6"], settings=chip_ini(f"s:0403:6001:ZELKLEFT{number}"))
                self.assertEqual(run.exit_code, 0, run.describe())
                self.assertHolds(chip, [6])
                self.bed.unplug(chip)

    def test_a_name_that_fits_two_chips_presses_neither(self):
        twins = [self.bed.add(serial="A50285BI"), self.bed.add(serial="A50285BI")]
        run = run_launcher(["-p", "2"], settings=chip_ini("s:0403:6001:A50285BI"))
        self.assertEqual(run.exit_code, 0, run.describe())
        self.assertEqual(run.stderr.decode(),
                         "inpout32: the USB chip name s:0x0403:0x6001:A50285BI fits 2 chips plugged in: d:001/002, "
                         "d:001/003; name one by its d: string (it changes when the chip is plugged in again), or "
                         "give the chips serial numbers of their own\n", run.describe())
        for chip in twins:
            self.assertEqual(chip.calls, [], self.describe(chip))
        self.assertEqual(self.port_writes(), [], run.describe())

    def test_window_mode_presses_each_button_on_the_chip(self):
        chip = self.bed.add()
        other = self.bed.add(serial="ZELK0002")  # plugged in, not named
        window = WindowRun(settings=chip_ini(NAMED))
        self.addCleanup(window.cleanup)
        for count, button in enumerate((1, 2, 3, 4), start=1):
            window.click(f"P{button}")
            self.wait_chip(chip, lambda events, n=count: len(presses(events)) >= n
                           and pins(events)[-1].value == 0xFF and writes(events)[-1].value == 0xFF)
        self.assertHolds(chip, [1, 2, 3, 4])
        self.assertEqual(other.calls, [], self.describe(other))
        self.assertEqual(self.port_writes(), [])  # the parallel port at the address is left alone

    def test_profile_mode_presses_on_the_chip(self):
        chip = self.bed.add()
        run = run_launcher(["-v", "-p", "3"], settings=chip_ini(NAMED))
        self.assertEqual(run.exit_code, 0, run.describe())
        self.assertHolds(chip, [3])
        self.assertEqual(self.port_writes(), [], run.describe())
        self.assertEqual(run.stderr.decode(), "", run.describe())

    def test_window_killed_mid_hold_releases_the_pins_soon(self):
        window, chip, press = self.window_pressing(3000, 3)
        time.sleep(max(0.0, press.time + 1.0 - time.monotonic()))
        ended = time.monotonic()
        os.killpg(window.proc.pid, signal.SIGKILL)
        self.assertPinsHighSoonAfter(chip, ended, "the window's end to pins high")
        self.assertEqual(press.value, BUTTON_BYTES[3])

    def test_keeper_killed_mid_hold_its_guardian_sets_the_pins_high_soon(self):
        _, chip, press = self.window_pressing(3000, 3)
        keeper = the_keeper(keeper=KEEPER)
        time.sleep(max(0.0, press.time + 0.3 - time.monotonic()))
        ended = time.monotonic()
        os.kill(keeper, signal.SIGKILL)
        self.assertPinsHighSoonAfter(chip, ended, "keeper's end to pins high")

    def test_a_release_refused_once_is_tried_again_and_the_chip_kept(self):
        # One OUT transfer stalls (EPIPE) at the release: tried again at once,
        # nothing said, and the next press reaches the same chip.
        window, chip, _ = self.window_pressing(500, 2)
        chip.stall(1)
        self.wait_chip(chip, lambda events: pins(events)[-1].value == 0xFF)
        window.click("P4")
        self.wait_chip(chip, lambda events: len(presses(events)) >= 2 and pins(events)[-1].value == 0xFF)
        self.assertHolds(chip, [2, 4], hold_ms=500)
        self.assertEqual(window.output(), "", self.describe(chip))

    def test_a_button_on_a_line_the_chip_lacks_is_refused_by_the_keeper(self):
        """An FT230X brings out D0 to D3: the keeper's reply refuses button
        5's byte, which never reaches the chip (nor does the release that
        follows it, of a press that never happened); button 4 is pressed."""
        cases = [  # button, what is said (None: pressed)
            (5, "inpout32: button #5 needs D4, which the USB chip s:0x0403:0x6015:ZELKLINE5 does not bring out: it "
                "is an FT230X, with D0 to D3 only (buttons #1 to #4); nothing was pressed\n"),
            (4, None),
        ]
        for button, said in cases:
            with self.subTest(button=button):
                # A serial of its own: a case that fails leaves no twin for the next.
                chip = self.bed.add(kind="FT230X", serial=f"ZELKLINE{button}")
                run = run_launcher(["-p", str(button)], settings=chip_ini(f"s:0403:6015:ZELKLINE{button}"))
                self.assertEqual(run.exit_code, 0, run.describe())
                if said is None:
                    self.assertHolds(chip, [button])
                    self.assertEqual(run.stderr.decode(), "", run.describe())
                else:
                    self.assertEqual(run.stderr.decode(), said, run.describe())
                    self.assertEqual([w.value for w in chip.writes()], [0xFF], self.describe(chip))
                    self.assertEqual([e for e in chip.pin_states() if e.value != 0xFF], [], self.describe(chip))
                self.assertEqual(self.port_writes(), [], run.describe())
                self.bed.unplug(chip)

    def test_a_chip_not_plugged_in_is_refused_with_the_chips_present(self):
        chip = self.bed.add()
        run = run_launcher(["-p", "2"], settings=chip_ini("s:0403:6001:NOTHERE"))
        self.assertEqual(run.exit_code, 0, run.describe())
        self.assertEqual(run.stderr.decode(),
                         "inpout32: no USB chip s:0x0403:0x6001:NOTHERE is plugged in; the chips plugged in are: "
                         "s:0x0403:0x6001:ZELK0001 (bus 001 device 002)\n", run.describe())
        self.assertEqual(chip.calls, [], self.describe(chip))
        self.assertEqual(self.port_writes(), [], run.describe())

    def test_a_chip_unplugged_mid_hold_is_said_once_and_never_written_later(self):
        window, chip, _ = self.window_pressing(1000, 2)
        self.bed.unplug(chip)
        box = probe_ok("message-box", "--title", BOX_TITLE, "--press", "OK")
        self.assertIn("the USB chip s:0x0403:0x6001:ZELK0001 was lost: No such device", box.values.get("text", ""),
                      box.values)
        # While it stays away a click may say, once, that it is not plugged
        # in (a cause of its own); later clicks say nothing more.
        window.click("P2")
        wine_harness.winprobe("message-box", "--title", BOX_TITLE, "--timeout", "3", "--press", "OK")
        window.click("P2")
        none = wine_harness.winprobe("message-box", "--title", BOX_TITLE, "--timeout", "3", "--press", "OK")
        self.assertNotEqual(none.exit_code, 0, none.values)
        self.assertEqual([w.value for w in chip.writes()], [0xFF, BUTTON_BYTES[2]], self.describe(chip))



class ChipPromises(h.TriedAgainWhenLate):
    """The table of promises (tests/cases/promises.py) on keeper-chip:
    profile mode, button 2, on a fresh emulated chip for each row."""

    @classmethod
    def setUpClass(cls):
        ChipThroughTheKeeper.setUpClass()

    def press(self, row):
        bed = new_testbed(self)
        chip = bed.add()
        moment = []
        late = []
        killed = []  # when pkill was done, what it said
        made_ready = contextlib.ExitStack()

        def during_hold(proc):
            if row.fault == "pkill-mid-hold":
                pkill = made_ready.enter_context(ReadyPkill(os.getsid(proc.pid)))
            guardian = None
            if row.fault == "releaser-stopped":
                guardian = guardian_before_press(lambda: bool(presses(chip.snapshot())), keeper=KEEPER)
            chip.wait_for(presses, 15)
            press = presses(chip.snapshot())[0]
            if row.fault == "releaser-stopped" and guardian is None:
                ago_ms = 1000 * (time.monotonic() - press.time)
                late.append(f"the press came {ago_ms:.0f} ms ago and its guardian was never seen")
                return
            if row.fault == "release-refused-once":
                chip.stall(1)
                return
            if row.fault == "release-refused-always":
                chip.stall(1000)
                return
            into_hold_s = 0.05 if "kill" in row.fault or row.fault == "stopped-beyond-deadline" else 0.03
            time.sleep(max(0.0, press.time + into_hold_s - time.monotonic()))
            moment.append(time.monotonic())
            if moment[0] > press.time + 0.08:
                late.append(f"the fault came {1000 * (moment[0] - press.time):.0f} ms after the press, past the hold")
                return
            if row.fault == "sigkill-mid-hold":
                os.kill(proc.pid, signal.SIGKILL)  # the launcher alone, as the row says
            elif row.fault == "pkill-mid-hold":
                said = pkill.now()
                killed.extend((time.monotonic(), said))
            elif row.fault == "releaser-stopped":
                os.kill(guardian, signal.SIGSTOP)
            elif row.fault == "stopped-beyond-deadline":
                os.kill(proc.pid, signal.SIGSTOP)
                time.sleep(3)
                os.kill(proc.pid, signal.SIGCONT)
            elif row.fault == "unplugged-mid-hold":
                bed.unplug(chip)

        # The hold is 100 ms: a stall set once the press is seen still comes before the release.
        with made_ready:
            # In a session of its own, as a shell's job: pkill's "-s" then reaches this run alone.
            run = run_launcher(["-p", "2"], settings=chip_ini(NAMED), while_running=during_hold, preexec=os.setsid)
        if late:
            raise h.Late(late[0])  # the machine's load: tried again
        given_back = None
        if h.wait_until(lambda: not chip.claimed, 3):
            given_back = time.monotonic()  # at most this late
        events = chip.snapshot()
        sent = [(e.time, e.value, True) for e in events if e.kind == "write"]
        sent += [(e.time, byte, False) for e in events if e.kind == "refused" for byte in e.value]
        outcome = promise_table.Outcome(status=run.exit_code, stderr=run.stderr.decode(),
                                        fault_at=moment[0] if moment else None, writes=sorted(sent),
                                        given_back=given_back)
        if killed:
            assert_killed_before_its_own_end(run.exit_code, first_release(outcome), *killed)
        return outcome

    def test_every_row_on_the_chip_in_profile_mode(self):
        for row in promise_table.applying_to("keeper-chip"):
            with self.subTest(row.name):
                outcome = self.press(row)
                promise_table.assert_kept(self, row.on("keeper-chip"), outcome, h.allowed_lateness_ms,
                                          f"{row.name} on keeper-chip: {outcome}")


if __name__ == "__main__":
    unittest.main()
