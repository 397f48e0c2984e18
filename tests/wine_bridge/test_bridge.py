"""zelk_ctrl.exe on the simulated ppdev port through zelk_ctrl-window and
the Wine port library, end to end (bridge_harness.py): profile mode, window
mode with real input, a port missing or unusable at the address, and the
registers read back through Inp32. Needs root and a display (Xvfb).

    python3 tests/wine_bridge/test_bridge.py -v
"""
import unittest

from bridge_harness import (BUTTON_BYTES, HOLD_LATE_MS, MAIN_TITLE, WindowRun, bridge, holds, ini, probe_ok,
                            run_launcher, simdrive)

PRESSED = "button #{} pressed on: "
RELEASED = "button #{} released on: "


def output_lines(run):
    return run.stdout.decode("latin-1").replace("\r\n", "\n").splitlines()


def last_claim(trace):
    """The events from the last claim on; before it, nothing may be written."""
    events = [(e.what, e.byte) for e in trace]
    start = len(events) - 1 - events[::-1].index(("PPCLAIM", None))
    assert all(what in ("PPCLAIM", "PPRELEASE") for what, _ in events[:start]), events
    return events[start:]


class BridgeCase(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        bridge()

    def assertHeld(self, pair, byte, interval_ms):
        got_byte, seconds = pair
        self.assertEqual(got_byte, byte)
        self.assertGreaterEqual(seconds * 1000, interval_ms * 0.95)
        self.assertLess(seconds * 1000, interval_ms + HOLD_LATE_MS)


class ProfileMode(BridgeCase):
    # (settings, the kernel's ports: parport0, the simulated one, first, button)
    cases = [
        (None, [0x278], 3),
        (ini("0x378"), [0x378, 0x278], 1),
        (ini("956"), [0x3BC], 8),
    ]

    def test_a_press_reaches_the_port_at_the_settings_address(self):
        for settings, ports, button in self.cases:
            with self.subTest(settings=settings, ports=ports, button=button):
                run = run_launcher(["-v", "-p", str(button)], settings=settings, ports=ports)
                self.assertEqual(run.exit_code, 0, run.describe())
                self.assertEqual(run.stderr, b"", run.describe())
                lines = output_lines(run)
                self.assertEqual(lines[0], f"Using port address: 0x{ports[0]:x}", run.describe())
                self.assertTrue(lines[1].startswith(PRESSED.format(button)), run.describe())
                self.assertTrue(lines[2].startswith(RELEASED.format(button)), run.describe())
                # Claimed once, at the first write, and released when the program ends.
                self.assertEqual(last_claim(run.trace),
                                 [("PPCLAIM", None), ("PPWDATA", BUTTON_BYTES[button]), ("PPWDATA", 0xFF),
                                  ("PPRELEASE", None)], run.describe())
                self.assertHeld(holds(run.writes)[0], BUTTON_BYTES[button], 100)


class PortMissing(BridgeCase):
    # (settings, the kernel's ports, the one line on standard error). Never a
    # listed port without its ppdev node (tested with the Linux program).
    cases = [
        (None, [0x378], "inpout32: no parallel port at address 0x278; ports found at: 0x378 (parport0)"),
        (ini("0x3bc"), [], "inpout32: no parallel port at address 0x3bc; the kernel lists no parallel port on "
                           "this machine (is the parport_pc module loaded?)"),
    ]

    def test_one_message_nothing_written_and_a_clean_end(self):
        for settings, ports, message in self.cases:
            with self.subTest(message=message):
                run = run_launcher(["-v", "-p", "2"], settings=settings, ports=ports)
                self.assertEqual(run.exit_code, 0, run.describe())
                self.assertEqual(run.stderr.decode(), message + "\n", run.describe())
                self.assertEqual(run.writes, [], run.describe())
                # The program does not know: it goes through its press and ends as usual.
                lines = output_lines(run)
                self.assertEqual(len(lines), 3, run.describe())
                self.assertTrue(lines[2].startswith(RELEASED.format(2)), run.describe())


class Registers(BridgeCase):
    def test_inp32_reads_the_registers_as_a_pc_port_shows_them(self):
        # The simulated port's status reads 0x78 and its control 0x0c until
        # written; data reads back the last byte written.
        code, values, err, trace = simdrive("in", "0x279", "in", "0x27a", "out", "0x278", "0x5a", "in", "0x278")
        self.assertEqual((code, err), (0, ""))
        self.assertEqual((values["in.0x0279"], values["in.0x027a"], values["in.0x0278"]), ("120", "12", "90"))
        # The lines are left high when the library is freed.
        self.assertEqual(last_claim(trace), [("PPCLAIM", None), ("PPWDATA", 0x5A), ("PPWDATA", 0xFF),
                                             ("PPRELEASE", None)])

    def test_each_register_takes_its_own_writes(self):
        # Control gets the byte as the PC's register holds it (no bits
        # turned); the status register takes no write; neither reaches the
        # data lines.
        code, values, err, trace = simdrive("out", "0x27a", "0x0b", "in", "0x27a", "out", "0x279", "0x55",
                                            "in", "0x279", "out", "0x27a", "0x0c")  # as it was
        self.assertEqual((code, err), (0, ""))
        self.assertEqual((values["in.0x027a"], values["in.0x0279"]), ("11", "120"))
        self.assertEqual([(e.what, e.byte) for e in trace if e.what.startswith("PPW")],
                         [("PPWCONTROL", 0x0B), ("PPWCONTROL", 0x0C)])

    def test_a_port_above_0x7fff_is_reached(self):
        # PCIe cards sit at such addresses; a signed 16-bit address must not
        # be widened with its sign.
        code, values, err, trace = simdrive("out", "0xd010", "0xfe", "out", "0xd010", "0xff", "in", "0xd011",
                                            ports=[0xD010])
        self.assertEqual((code, err), (0, ""))
        self.assertEqual(values["in.0xd011"], "120")
        self.assertEqual([(e.what, e.byte) for e in trace if e.what == "PPWDATA"], [("PPWDATA", 0xFE),
                                                                                     ("PPWDATA", 0xFF)])

    def test_a_register_without_a_port_reads_as_an_idle_bus(self):
        code, values, err, trace = simdrive("in", "0x379", "in", "0x379", "out", "0x378", "0x00", ports=[0x278])
        self.assertEqual(code, 0, err)
        self.assertEqual(values["in.0x0379"], "255")
        self.assertEqual(err, "inpout32: no parallel port at address 0x379; ports found at: 0x278 (parport0)\n"
                              "inpout32: no parallel port at address 0x378; ports found at: 0x278 (parport0)\n")
        self.assertEqual([e for e in trace if e.what == "PPWDATA"], [])


class WindowMode(BridgeCase):
    def test_clicks_presses_and_a_changed_interval(self):
        window = WindowRun("-v", settings=ini("0x378"), ports=[0x378])
        self.addCleanup(window.cleanup)
        window.click("P3")
        writes = window.wait_writes(2)
        self.assertHeld(holds(writes)[0], BUTTON_BYTES[3], 100)

        self.assertTrue(window.open_options(), "the Shift+Ctrl double-click opened no options dialog")
        probe_ok("key", "--title", "options", "--keys", "End", "--keys", "Shift+Home", "--keys", "Delete")
        probe_ok("key", "--title", "options", "--text", "400")
        probe_ok("key", "--title", "options", "--keys", "Enter")
        probe_ok("wait-gone", "--title", "options")
        window.settle()
        window.click("P1")
        writes = window.wait_writes(4)
        self.assertEqual(len(writes), 4, writes)
        self.assertHeld(holds(writes)[1], BUTTON_BYTES[1], 400)

        probe_ok("close", "--title", MAIN_TITLE)
        self.assertEqual(window.wait_exit(), 0)
        # A claim for each press, given back once its lines are idle.
        self.assertEqual([(e.what, e.byte) for e in window.events()],
                         [("PPCLAIM", None), ("PPWDATA", 0xFB), ("PPWDATA", 0xFF), ("PPRELEASE", None),
                          ("PPCLAIM", None), ("PPWDATA", 0xFE), ("PPWDATA", 0xFF), ("PPRELEASE", None)])
        lines = window.stdout_lines()
        self.assertEqual(lines[0], "Using port address: 0x378")
        self.assertEqual([line.split(" on: ")[0] for line in lines[1:]],
                         ["button #3 pressed", "button #3 released", "button #1 pressed", "button #1 released"])


if __name__ == "__main__":
    unittest.main()
