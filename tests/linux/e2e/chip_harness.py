"""Runs the Linux zelk_ctrl against emulated USB bit-bang chips
(sim/ftdi_chip): the real libftdi1 and libusb-1.0 in the program, umockdev
at the kernel's usbfs boundary. Everything of linux_harness holds (root, the
private mount namespace, the timer floor); a chip's trace has every pin state
with its CLOCK_MONOTONIC time, so holds are checked as on the port.

Needs Debian's python3 with gi (CTest runs these tests with it) and umockdev.
"""
import os
import sys
import time
from pathlib import Path

import linux_harness as h

sys.path.insert(0, str(h.REPO / "sim" / "ftdi_chip"))
try:
    from ftdi_chip import ChipTestbed  # noqa: E402
except (ImportError, ValueError) as error:
    h._fail_setup(f"the emulated USB chip cannot load ({error}): run with Debian's /usr/bin/python3 "
                  "and install umockdev, gir1.2-umockdev-1.0, python3-gi (scripts/setup.sh linux)")

SOCKETS_KEPT = Path(os.environ.get("ZELK_TEST_SOCKETS_KEPT", h.BUILD / "tests" / "linux" / "testbed_sockets_kept.so"))
SERIAL = "ZELK0001"
NAMED = f"s:0x0403:0x6001:{SERIAL}"
CHIP_PROGRESS_S = 5


def chip_ini(name, port_address=None):
    text = f"[zelk control]\nusb device={name}\n"
    return text + (f"port address={port_address}\n" if port_address is not None else "")


class ChipTestCase(h.LinuxProgramTestCase):
    """Each test gets a fresh testbed (self.bed); add chips with self.bed.add()."""

    def setUp(self):
        self.bed = ChipTestbed()
        self.addCleanup(self.bed.close)

    def fresh_bed(self):
        """A testbed of its own for one case of a table: a case that fails
        leaves no chip plugged in for the next (a second chip with its serial
        would make the name fit two)."""
        self.bed = ChipTestbed()
        self.addCleanup(self.bed.close)
        return self.bed

    def fresh_bed_with(self, plugged):
        """fresh_bed() with the chips `plugged`, as (kind, serial), added in
        that order; returns them."""
        bed = self.fresh_bed()
        return [bed.add(kind=kind, serial=serial) for kind, serial in plugged]

    def run_chip(self, args, name=NAMED, settings=None, **options):
        if not SOCKETS_KEPT.exists():
            h._fail_setup(f"not built: {SOCKETS_KEPT}")
        env = {**self.bed.env(str(SOCKETS_KEPT)), **options.pop("env", {})}
        return self.run_ending(args, settings=chip_ini(name) if settings is None else settings, env=env, **options)

    def describe(self, run, *chips):
        shown = "; ".join(f"{c.kind} {c.serial or '-'}: {[(round(e.time, 4), e.kind, e.value) for e in c.snapshot()]}"
                          for c in chips)
        return f"{run.describe()}; chips {shown}"

    def assertUntouched(self, run, *chips):
        for chip in chips:
            self.assertEqual(chip.calls, [], f"{chip.kind} {chip.serial} was reached: {self.describe(run, chip)}")

    def assertChipPress(self, run, chip, button):
        """Pins high from set-up to the press byte, then the press byte, then
        255 HOLD_MS later (the same allowance as on the port), and high at the end."""
        writes = chip.writes()
        pressed = [w for w in writes if w.value != 0xFF]
        self.assertEqual([w.value for w in pressed], [h.BUTTON_BYTES[button]], self.describe(run, chip))
        press = pressed[0]
        release = [w for w in writes if w.time >= press.time and w.value == 0xFF]
        self.assertTrue(release, f"never released: {self.describe(run, chip)}")
        held_ms = (release[0].time - press.time) * 1000
        self.assertGreaterEqual(held_ms, h.HOLD_MS, self.describe(run, chip))
        late_ms = h.allowed_lateness_ms(press.time, release[0].time)
        h.assert_in_time(held_ms, h.HOLD_MS + late_ms,
                         f"the hold (allowed {late_ms:.1f} ms late) {self.describe(run, chip)}")
        self.assertNoGlitch(run, chip)
        self.assertEqual(chip.pin_states()[-1].value, 0xFF, self.describe(run, chip))
        return press, release[0]

    def assertNoGlitch(self, run, chip, since=None):
        """No line goes low while setting up: from the state the run found
        the chip in (`since`, a chip.mark() taken before the run; by default
        the chip as plugged in or as leave() left it), no pin state before
        the press byte pulls low a line that was high, and every line is
        high when the press byte comes."""
        start, pins = since if since is not None else (0, starting_pins(chip))
        events = chip.snapshot()[start:]
        press = next((i for i, e in enumerate(events) if e.kind == "write" and e.value != 0xFF), len(events))
        pulled = lines_pulled_low(events[:press], pins)
        self.assertEqual(pulled, [], f"a line went low while setting up: {self.describe(run, chip)}")
        states = [e.value for e in events[:press] if e.kind == "pins"]
        if press < len(events):
            self.assertEqual(states[-1:], [0xFF], f"not every line high at the press: {self.describe(run, chip)}")


def starting_pins(chip):
    """The pins before any program came: as leave() set them, else a fresh
    chip's (a UART at rest, every line high)."""
    left = [e.value for e in chip.snapshot() if e.kind == "left"]
    return left[-1] if left else 0xFF


def lines_pulled_low(events, pins):
    """The pin states among `events` that pull low a line that was high,
    starting from `pins`."""
    pulled = []
    for event in events:
        if event.kind == "pins":
            if pins & ~event.value & 0xFF:
                pulled.append(event)
            pins = event.value
    return pulled


def pressed(chip):
    """while_running hook part: waits until the press byte reached `chip`."""
    ok = chip.wait_for(lambda events: any(e.kind == "write" and e.value != 0xFF for e in events), CHIP_PROGRESS_S)
    return ok


def wait_for_pins_high(chip, after, deadline_s=2):
    """The first pin state 0xFF after `after` (monotonic s), or None."""
    def found(events):
        return next((e for e in events if e.kind == "pins" and e.time > after and e.value == 0xFF), None)
    chip.wait_for(lambda events: found(events) is not None, deadline_s)
    return found(chip.snapshot())


def now():
    return time.monotonic()
