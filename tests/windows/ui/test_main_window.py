"""The main window of window mode, end to end: zelk_ctrl with the port
simulator, driven with real mouse and keyboard input (winprobe's SendInput);
the simulator's trace shows what reached the port and when."""
import unittest

from ui_harness import (MAIN_TITLE, MainWindowRun, TriedAgainWhenLate, assert_holds_in_time, child_with_text,
                        clear_focused_edit, close_with_alt_f4, harness, holds, probe_ok, send_keys)

PORT = 0x278
P_BYTES = {1: 0xFE, 2: 0xFD, 3: 0xFB, 4: 0xF7}
NO_DIALOG_WAIT = 1.5  # seconds a wrongly opened dialog would need to appear


class MainWindowCase(TriedAgainWhenLate):
    args = ()

    def setUp(self):
        self.holds_ms = {}  # interval -> holds met, in ms
        self.hold_spans = {}  # interval -> when each was held
        self.run_ = MainWindowRun(*self.args)
        self.addCleanup(self.run_.cleanup)

    def assertHold(self, pair, byte, interval_ms):
        """One press of this byte, held for the interval (harness.hold_faults);
        kept for assertHoldsTight."""
        got_byte, seconds = pair
        self.assertEqual(got_byte, byte)
        assert_holds_in_time([seconds * 1000], interval_ms, [pair.span])
        self.holds_ms.setdefault(interval_ms, []).append(seconds * 1000)
        self.hold_spans.setdefault(interval_ms, []).append(pair.span)

    def assertHoldsTight(self):
        """The holds this test met, per interval: their median near the interval."""
        self.assertTrue(self.holds_ms, "no hold measured")
        for interval_ms, holds_ms in self.holds_ms.items():
            assert_holds_in_time(holds_ms, interval_ms, self.hold_spans[interval_ms])

    def set_interval(self, text):
        """Opens the options with the gesture, types the text and chooses Ok."""
        self.assertTrue(self.run_.open_options())
        clear_focused_edit("options")
        probe_ok("key", "--title", "options", "--text", text)
        probe_ok("key", "--title", "options", "--keys", "Enter")
        probe_ok("wait-gone", "--title", "options")


class Window(MainWindowCase):
    def test_frame_buttons_and_hidden_controls(self):
        # Sizes and places at two resolutions: test_scaling.py.
        dump = probe_ok("dump", "--title", MAIN_TITLE)
        styles = dump["style.names"].split(",")
        self.assertIn("sysmenu", styles)
        self.assertIn("minimizebox", styles)
        self.assertNotIn("maximizebox", styles)
        self.assertNotIn("thickframe", styles)
        for n in range(1, 5):
            self.assertEqual(child_with_text(dump, f"P{n}")["visible"], "1")
        for hidden in ("D5", "D6", "D7", "D8", "Exit", "About"):
            self.assertEqual(child_with_text(dump, hidden)["visible"], "0", hidden)

    def drawn_state(self):
        """(the focused button, the buttons drawn as default) of the main window."""
        kids = _children(probe_ok("dump", "--title", MAIN_TITLE))
        focused = next((c["text"] for c in kids if c["focused"] == "1"), None)
        return focused, [c["text"] for c in kids if c["kind"] == "defpushbutton"]

    def assertFocusedDrawnAsDefault(self, button):
        self.assertEqual(self.drawn_state(), (button, [button]))

    def test_the_focused_button_is_drawn_as_the_default_one(self):
        # Enter presses the focused button, so that one is drawn as default:
        # at the start P1, then each button Tab moves to.
        self.assertFocusedDrawnAsDefault("P1")
        for button in ("P2", "P3", "P4", "P1"):
            probe_ok("key", "--title", MAIN_TITLE, "--keys", "Tab")
            self.assertFocusedDrawnAsDefault(button)
        probe_ok("key", "--title", MAIN_TITLE, "--keys", "Tab")
        probe_ok("key", "--title", MAIN_TITLE, "--keys", "Enter")
        self.assertEqual(holds(self.run_.wait_writes(2))[0][0], P_BYTES[2])

    def test_a_button_focused_by_a_click_is_drawn_as_the_default_one(self):
        # A click moves the focus without Tab: after a click on P3, Enter
        # presses P3, so P3 and no longer P1 is drawn as default.
        self.run_.click("P3")
        self.run_.wait_writes(2)
        self.assertFocusedDrawnAsDefault("P3")
        probe_ok("key", "--title", MAIN_TITLE, "--keys", "Enter")
        self.assertEqual(holds(self.run_.wait_writes(4))[1][0], P_BYTES[3])

    def test_hidden_buttons_take_no_access_letters(self):
        for keys in ("Alt+X", "Alt+A", "Alt+5", "x", "5"):
            send_keys(MAIN_TITLE, keys)
        self.assertFalse(self.run_.window_shown("About", NO_DIALOG_WAIT), "the hidden About button was clicked")
        self.assertFalse(self.run_.options_shown(NO_DIALOG_WAIT))
        self.assertEqual(probe_ok("wait-window", "--title", MAIN_TITLE)["title"], MAIN_TITLE)
        self.assertEqual(self.run_.trace(), [])


class Presses(MainWindowCase):
    args = ("-v",)

    def test_click_on_p3_presses_button_3_for_100_ms(self):
        self.run_.click("P3")
        writes = self.run_.wait_writes(2)
        self.assertEqual([(w.address, w.byte) for w in writes], [(PORT, 0xFB), (PORT, 0xFF)])
        self.assertHold(holds(writes)[0], 0xFB, 100)
        probe_ok("close", "--title", MAIN_TITLE)
        self.assertEqual(self.run_.wait_exit(), 0)
        lines = self.run_.stdout_lines()
        self.assertEqual(lines[0], "Using port address: 0x278")
        self.assertRegex(lines[1], harness.PRESSED)
        self.assertEqual(harness.PRESSED.match(lines[1]).group(1), "3")
        self.assertRegex(lines[2], harness.RELEASED)
        self.assertEqual(len(lines), 3)

    def test_three_quick_clicks_give_three_presses_in_order(self):
        probe_ok("mouse", "--title", MAIN_TITLE, "--button", "P2", "--count", "3")
        writes = self.run_.wait_writes(6)
        pairs = holds(writes)
        self.assertEqual(len(pairs), 3)
        for pair in pairs:
            self.assertHold(pair, 0xFD, 100)
        self.assertHoldsTight()
        times = [w.time for w in writes]
        self.assertEqual(times, sorted(times), "the presses do not overlap")


class IntervalThroughOptions(MainWindowCase):
    def test_ok_unchanged_keeps_100_and_250_changes_the_hold(self):
        self.assertTrue(self.run_.open_options())
        dump = probe_ok("dump", "--title", "options")
        self.assertEqual(next(c for c in _children(dump) if c["class"].lower() == "edit")["text"], "100")
        self.assertFalse(self.run_.main_enabled(), "no press can start while the dialog is up")
        probe_ok("key", "--title", "options", "--keys", "Enter")
        probe_ok("wait-gone", "--title", "options")
        self.assertTrue(self.run_.main_enabled())
        self.run_.click("P4")
        self.assertHold(holds(self.run_.wait_writes(2))[0], P_BYTES[4], 100)

        self.set_interval("250")
        self.run_.click("P1")
        self.assertHold(holds(self.run_.wait_writes(4))[1], P_BYTES[1], 250)

        # Cancel leaves it; the dialog shows the kept text.
        self.assertTrue(self.run_.open_options())
        dump = probe_ok("dump", "--title", "options")
        self.assertEqual(next(c for c in _children(dump) if c["class"].lower() == "edit")["text"], "250")
        send_keys("options", "End", "Shift+Home", text="40")
        probe_ok("key", "--title", "options", "--keys", "Escape")
        probe_ok("wait-gone", "--title", "options")
        self.run_.click("P2")
        self.assertHold(holds(self.run_.wait_writes(6))[2], P_BYTES[2], 250)

    def test_next_run_starts_again_at_100(self):
        self.set_interval("1000")
        self.run_.click("P1")
        self.assertHold(holds(self.run_.wait_writes(2))[0], P_BYTES[1], 1000)
        probe_ok("close", "--title", MAIN_TITLE)
        self.assertEqual(self.run_.wait_exit(), 0)

        next_run = MainWindowRun()
        self.addCleanup(next_run.cleanup)
        next_run.click("P3")
        self.assertHold(holds(next_run.wait_writes(2))[0], P_BYTES[3], 100)


class QuitDuringHold(MainWindowCase):
    args = ("-v",)
    LONG_HOLD_MS = 30_000

    def test_a_quit_message_from_outside_releases_at_once_and_ends_the_run(self):
        self.set_interval(str(self.LONG_HOLD_MS))
        self.run_.click("P2")
        self.run_.wait_writes(1)
        probe_ok("post-quit", "--title", MAIN_TITLE, "--code", "7")
        writes = self.run_.wait_writes(2, timeout=10)
        self.assertEqual([(w.address, w.byte) for w in writes], [(PORT, P_BYTES[2]), (PORT, 0xFF)])
        self.assertLess(writes[1].time - writes[0].time, 5, "the release waited for the hold")
        self.assertEqual(self.run_.wait_exit(timeout=20), 0)
        # Nothing after the release: no second press, no stray timer.
        self.assertEqual(self.run_.trace(), writes)
        lines = self.run_.stdout_lines()
        self.assertEqual(len(lines), 3, lines)
        self.assertRegex(lines[2], harness.RELEASED)


HOLD_FAULTS = [  # ZELK_TEST_HOLD_FAULT (tests/windows/tools/hold_fault.cpp), the box each press shows (None: a full hold)
    ("stray_timer", None),       # a WM_TIMER for another timer during the hold
    ("stray_after_hold", None),  # a WM_TIMER for the hold's timer once it is over, in the application's loop
    ("set_timer", "Could not set timer"),
    ("wait", "Could not wait for timer"),
]


class HoldFaults(TriedAgainWhenLate):
    """Window mode with a hold that goes wrong: each press is still released,
    a failure is said, and the window takes the next click."""

    def test_every_press_released_and_the_window_goes_on(self):
        for fault, text in HOLD_FAULTS:
            with self.subTest(fault=fault):
                run = MainWindowRun(library="hold_fault", env={"ZELK_TEST_HOLD_FAULT": fault})
                self.addCleanup(run.cleanup)
                # The second click is the proof that the first press left the
                # application's loop running.
                for presses in (1, 2):
                    run.click("P2")
                    if text:
                        box = probe_ok("message-box", "--press", "OK")
                        self.assertEqual((box["title"], box["text"]), ("Faluire", text))
                    writes = run.wait_writes(2 * presses, timeout=30)
                    self.assertEqual([(w.address, w.byte) for w in writes], [(PORT, P_BYTES[2]), (PORT, 0xFF)] * presses)
                    if not text:
                        last = holds(writes)[-1]
                        assert_holds_in_time([last[1] * 1000], harness.HOLD_MS, [last.span])
                self.assertIsNone(run.proc.poll(), "the run ended")
                probe_ok("close", "--title", MAIN_TITLE)
                self.assertEqual(run.wait_exit(), 0)


class Gestures(MainWindowCase):
    def assertNoDialog(self, what):
        self.assertFalse(self.run_.options_shown(NO_DIALOG_WAIT), what)

    def test_double_clicks_that_open_nothing(self):
        for modifiers in ("shift", "ctrl", "none"):
            with self.subTest(keys=modifiers):
                self.run_.double_click(modifiers)
                self.assertNoDialog(modifiers)
        with self.subTest(case="on a button"):
            self.run_.double_click("shift,ctrl", button="P2")
            self.assertNoDialog("double-click on P2")
            self.assertEqual(len(holds(self.run_.wait_writes(4))), 2, "two clicks, two presses")
        with self.subTest(case="keys only during the second click"):
            # Posted: with real input, a key between the clicks makes Wine drop the double-click.
            self.run_.post_mouse("down", "up", "dblclk:shift+ctrl", "up:shift+ctrl")
            self.assertNoDialog("keys only in the second click")

    def test_keys_at_the_first_release_count(self):
        self.run_.post_mouse("down:shift+ctrl", "up:shift+ctrl", "dblclk", "up")
        self.assertTrue(self.run_.options_shown(30))
        probe_ok("key", "--title", "options", "--keys", "Escape")
        probe_ok("wait-gone", "--title", "options")

    def test_alt_is_ignored(self):
        self.assertTrue(self.run_.open_options("shift,ctrl,alt"))
        probe_ok("close", "--title", "options")


class Closing(MainWindowCase):
    args = ("-v", "-l")

    def check_closed_by(self, close):
        self.run_.click("P4")
        self.run_.wait_writes(2)
        close()
        self.assertEqual(self.run_.wait_exit(), 0)
        self.assertEqual(self.run_.stdout_lines(), [])
        logs = self.run_.log_files()
        self.assertEqual(len(logs), 1)
        lines = next(iter(logs.values())).decode("latin-1").split("\r\n")
        self.assertEqual(lines[-1], "", "the last line is complete")
        self.assertEqual(lines[0], "Using port address: 0x278")
        self.assertEqual(harness.PRESSED.match(lines[1]).group(1), "4")
        self.assertEqual(harness.RELEASED.match(lines[2]).group(1), "4")
        self.assertEqual(len(lines), 4)

    def test_close_box(self):
        self.check_closed_by(lambda: probe_ok("close", "--title", MAIN_TITLE))

    def test_system_menu_close(self):
        self.check_closed_by(lambda: probe_ok("close", "--title", MAIN_TITLE, "--method", "sc-close"))

    def test_alt_f4_after_the_dialog_was_used(self):
        self.set_interval("100")  # the dialog now exists and is destroyed with the window
        self.check_closed_by(lambda: close_with_alt_f4(MAIN_TITLE))


class Resources(MainWindowCase):
    def test_nothing_grows_per_press_or_dialog_showing(self):
        def cycle(presses, showings):
            for button in ("P1", "P2", "P3", "P4"):
                probe_ok("post-clicks", "--title", MAIN_TITLE, "--button", button, "--count", str(presses))
            for _ in range(showings):
                self.run_.post_mouse("down:shift+ctrl", "up:shift+ctrl", "dblclk", "up")
                probe_ok("wait-window", "--title", "options")
                probe_ok("close", "--title", "options")

        self.set_interval("1")  # short holds: the presses, not the holds, are what is counted
        cycle(2, 2)  # everything that is made once is made now
        self.run_.wait_writes(16)
        before = self.run_.object_counts()
        cycle(75, 50)
        self.run_.wait_writes(16 + 600, timeout=300)
        after = self.run_.object_counts()
        for key in ("kernel_handles", "windows", "top_windows", "gdi_objects"):
            self.assertEqual(after[key], before[key], f"{key}: {before} -> {after}")
        self.assertLess(after["working_set"] - before["working_set"], 4 << 20, f"{before} -> {after}")


def _children(dump):
    from ui_harness import children
    return children(dump)


if __name__ == "__main__":
    unittest.main()
