"""The options dialog and the about box, driven with real keyboard and mouse
input (winprobe's SendInput) while dialog_runner shows them modally as the
program does, over a host window that stands for the main window."""
import unittest

from ui_harness import (HANDLER_EXCEPTION, DialogRunner, child_with_text, clear_focused_edit, close_with_alt_f4, harness,
                        probe_ok, winprobe)

INVALID_TEXT = "The interval must be a whole number of milliseconds greater than 0."


def type_into_focus(title, text):
    """Replaces the focused edit box's whole text by typing, as a user would."""
    clear_focused_edit(title)
    if text:
        probe_ok("key", "--title", title, "--text", text)


def focused_text(dump):
    """The text of the focused control of a dump (None when none has the focus)."""
    return next((c["text"].replace("&", "") for c in dump_children(dump) if c["focused"] == "1"), None)


def click(title, button):
    probe_ok("mouse", "--title", title, "--button", button)


class OptionsDialog(unittest.TestCase):
    def setUp(self):
        self.runner = DialogRunner()
        self.addCleanup(self.runner.close)

    def edit(self, dump):
        return next(c for c in dump_children(dump) if c["class"].lower() == "edit")

    def test_first_showing_shows_100_focused_and_disables_the_host(self):
        dump = self.runner.show("options")
        edit = self.edit(dump)
        self.assertEqual(edit["text"], "100")
        self.assertEqual(edit["focused"], "1")
        self.assertEqual(child_with_text(dump, "Ok")["kind"], "defpushbutton")
        self.assertFalse(self.runner.host_enabled(), "the main window takes no input while the dialog is up")
        click("options", "Ok")
        self.assertEqual(self.runner.result(), {"result": "1", "interval": "100", "text": "100"})
        self.assertTrue(self.runner.host_enabled())
        self.assertEqual(winprobe("wait-gone", "--title", "options", "--timeout", "5").exit_code, 0,
                         "the dialog is hidden after its showing")

    def test_ok_and_enter_give_1_and_the_typed_interval(self):
        cases = [  # typed text, how it is closed, interval get_interval gives
            ("250", "click Ok", "250"),
            ("  250", "Enter", "250"),
            ("+250", "Enter", "250"),
            ("0250", "click Ok", "250"),
            ("250 ms", "Enter", "250"),
            ("2147483647", "Enter", "2147483647"),
        ]
        for typed, how, interval in cases:
            with self.subTest(typed=typed, how=how):
                self.runner.show("options")
                type_into_focus("options", typed)
                if how == "Enter":
                    probe_ok("key", "--title", "options", "--keys", "Enter")
                else:
                    click("options", "Ok")
                self.assertEqual(self.runner.result(), {"result": "1", "interval": interval, "text": typed})

    def test_cancel_escape_and_close_give_2_and_keep_the_text(self):
        self.runner.show("options")
        type_into_focus("options", "500")
        click("options", "Cancel")
        self.assertEqual(self.runner.result(), {"result": "2", "interval": "500", "text": "500"})

        ways = [
            ("Escape", lambda: probe_ok("key", "--title", "options", "--keys", "Escape")),
            ("Alt+F4", lambda: close_with_alt_f4("options")),
            ("close box (WM_CLOSE)", lambda: probe_ok("close", "--title", "options")),
            ("system menu Close", lambda: probe_ok("close", "--title", "options", "--method", "sc-close")),
            ("Enter on Cancel", lambda: probe_ok("key", "--title", "options", "--keys", "Tab", "--keys", "Tab",
                                                 "--keys", "Enter")),
        ]
        for name, close in ways:
            with self.subTest(way=name):
                dump = self.runner.show("options")
                self.assertEqual(self.edit(dump)["text"], "500", "the text survives the last showing")
                close()
                self.assertEqual(self.runner.result()["result"], "2")

        # The abandoned text is what Ok then adopts.
        self.runner.show("options")
        probe_ok("key", "--title", "options", "--keys", "Enter")
        self.assertEqual(self.runner.result(), {"result": "1", "interval": "500", "text": "500"})

    def test_invalid_text_keeps_the_dialog_open(self):
        self.runner.show("options")
        for text in ["", "abc", "0", "000", "-5", "+", "99999999999", " -0 ms"]:
            with self.subTest(text=text):
                type_into_focus("options", text)
                probe_ok("key", "--title", "options", "--keys", "Enter")
                box = probe_ok("message-box", "--title", "options", "--press", "OK")
                self.assertEqual(box["text"], INVALID_TEXT)
                dump = probe_ok("dump", "--title", "options")
                edit = self.edit(dump)
                self.assertEqual(edit["text"], text)
                self.assertEqual(edit["focused"], "1", "the focus goes back to the edit box")
                self.assertEqual(self.runner.pending_results(), [], "the dialog must not close")
        # Clicking Ok on bad text is refused the same way.
        type_into_focus("options", "x")
        click("options", "Ok")
        self.assertEqual(probe_ok("message-box", "--title", "options", "--press", "OK")["text"], INVALID_TEXT)
        # The text is selected again: typing replaces it.
        probe_ok("key", "--title", "options", "--text", "300")
        probe_ok("key", "--title", "options", "--keys", "Enter")
        self.assertEqual(self.runner.result(), {"result": "1", "interval": "300", "text": "300"})


    def test_the_focused_button_is_drawn_as_the_default(self):
        # The button drawn as default is the one Enter clicks: the focused
        # button, or Ok while the edit box has the focus.
        self.runner.show("options")
        steps = [  # after one more Tab: the focused control's text, the one button drawn as default
            ("Ok", "Ok"),
            ("Cancel", "Cancel"),
            ("100", "Ok"),
            ("Ok", "Ok"),
            ("Cancel", "Cancel"),
        ]
        for focused, default in steps:
            probe_ok("key", "--title", "options", "--keys", "Tab")
            dump = probe_ok("dump", "--title", "options")
            drawn = [c["text"].replace("&", "") for c in dump_children(dump) if c["kind"] == "defpushbutton"]
            self.assertEqual((focused_text(dump), drawn), (focused, [default]))
        probe_ok("key", "--title", "options", "--keys", "Enter")  # Enter clicks the button drawn as default
        self.assertEqual(self.runner.result()["result"], "2")

    def test_the_marking_follows_the_focus_moved_by_a_click(self):
        # Tab to Cancel marks Cancel; a click into the edit box moves the
        # focus without Tab, and Enter there clicks Ok, so Ok is marked again.
        self.runner.show("options")
        probe_ok("key", "--title", "options", "--keys", "Tab", "--keys", "Tab")
        probe_ok("mouse", "--title", "options", "--control-class", "Edit")
        dump = probe_ok("dump", "--title", "options")
        drawn = [c["text"].replace("&", "") for c in dump_children(dump) if c["kind"] == "defpushbutton"]
        self.assertEqual((focused_text(dump), drawn), ("100", ["Ok"]))
        probe_ok("key", "--title", "options", "--keys", "Enter")
        self.assertEqual(self.runner.result()["result"], "1")

    def test_shift_tab_goes_back_through_the_tab_order(self):
        # From the edit box backwards: Cancel, Ok, the edit box again. A
        # Shift that Wine dropped on the way (a Tab forwards) starts it over.
        def attempt():
            self.runner.show("options")
            seen = []
            for _ in range(3):
                r = winprobe("key", "--title", "options", "--keys", "Shift+Tab")
                self.assertIn(r.exit_code, (0, harness.MODIFIERS_LOST), r.stderr)
                seen.append(focused_text(probe_ok("dump", "--title", "options")))
            probe_ok("key", "--title", "options", "--keys", "Escape")
            self.assertEqual(self.runner.result()["result"], "2")
            return None if seen == ["Cancel", "Ok", "100"] else seen

        harness.until_arrived(attempt, "Shift+Tab")

    def test_quit_met_during_a_showing_ends_the_application(self):
        self.runner.show("options")
        self.runner.send("quit")  # the application ends while the dialog is up
        self.assertEqual(self.runner.result()["result"], "2")
        self.assertEqual(self.runner.proc.wait(timeout=60), 0, "the quit message reached the application's loop")


class AboutBox(unittest.TestCase):
    def setUp(self):
        self.runner = DialogRunner()
        self.addCleanup(self.runner.close)

    def test_texts_and_default_button(self):
        dump = self.runner.show("about")
        texts = sorted(c["text"] for c in dump_children(dump))
        self.assertEqual(texts, sorted(["Ok", "ZELK Control programm", "v. 1.0", "(c) zelk_ctrl team"]))
        self.assertEqual(child_with_text(dump, "Ok")["kind"], "defpushbutton")
        self.assertEqual(dump["style.names"].split(",").count("minimizebox"), 0)
        self.assertEqual(dump["style.names"].split(",").count("maximizebox"), 0)
        self.assertIn("sysmenu", dump["style.names"].split(","))
        probe_ok("key", "--title", "About", "--keys", "Enter")
        self.assertEqual(self.runner.result(), {"result": "1"})

    def test_escape_does_nothing_ok_and_close_end_it(self):
        self.runner.show("about")
        # Input is taken in order: the click on Ok comes after Escape was
        # handled, and a box that Escape closed would have given 2 and left
        # no Ok to click.
        probe_ok("key", "--title", "About", "--keys", "Escape")
        click("About", "Ok")
        self.assertEqual(self.runner.result(), {"result": "1"})
        self.assertEqual(self.runner.pending_results(), [])

        self.runner.show("about")
        probe_ok("close", "--title", "About")
        self.assertEqual(self.runner.result(), {"result": "2"})

        self.runner.show("about")
        close_with_alt_f4("About")
        self.assertEqual(self.runner.result(), {"result": "2"})


@harness.require_tools(HANDLER_EXCEPTION)
class HandlerException(unittest.TestCase):
    """handler_exception: a test form whose "Throw" handler throws."""

    def test_the_error_is_shown_in_a_box_and_the_program_goes_on(self):
        program = DialogRunner(program=HANDLER_EXCEPTION)
        self.addCleanup(program.close)
        probe_ok("wait-window", "--title", "throwing form")
        probe_ok("click", "--title", "throwing form", "--button", "Throw")
        box = probe_ok("message-box", "--press", "OK")
        # The application object's error box: the program's name as caption, the error's text.
        self.assertEqual((box["title"], box["text"], box["buttons"], box["closed"]),
                         ("handler_exception", "A handler failed", "OK", "1"))
        probe_ok("click", "--title", "throwing form", "--button", "Count")
        program.expect("counted")
        probe_ok("close", "--title", "throwing form")
        self.assertEqual(program.proc.wait(timeout=60), 0)


def dump_children(dump):
    from ui_harness import children
    return children(dump)


if __name__ == "__main__":
    unittest.main()
