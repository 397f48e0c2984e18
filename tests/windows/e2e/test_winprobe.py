"""winprobe's own checks against probe_target, so a failing zelk_ctrl test
points at the program and not at the probe."""
import os
import subprocess
import tempfile
import time
import unittest

import harness
from harness import PROBE_TARGET, WINPROBE


class Target:
    """probe_target running in the background, its output in a file."""

    def __init__(self, *args):
        harness.ensure_display()
        self.out = tempfile.NamedTemporaryFile(prefix="zelk_probe_target_", delete=False)
        self.final_events = None
        self.proc = subprocess.Popen(harness.wine_command(PROBE_TARGET, *args), stdin=subprocess.DEVNULL,
                                     stdout=self.out, stderr=subprocess.DEVNULL, start_new_session=True)

    def events(self):
        if self.final_events is not None:
            return self.final_events
        with open(self.out.name, "rb") as f:
            return [line.strip().decode() for line in f if line.strip()]

    def wait_event(self, event, timeout=10):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if event in self.events():
                return True
            time.sleep(0.05)
        return False

    def double_clicks(self):
        return [e for e in self.events() if e.startswith("event=dblclick")]

    def wait_event_count(self, prefix, count, timeout=10):
        """Whether `count` events starting with prefix have come within the timeout."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if sum(e.startswith(prefix) for e in self.events()) >= count:
                return True
            time.sleep(0.05)
        return False

    def finish(self, timeout=20):
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            harness._kill(self.proc)
            self.proc.wait()
            raise
        finally:
            self.final_events = self.events()
            os.unlink(self.out.name)


@harness.require_tools(WINPROBE, PROBE_TARGET)
class MessageBoxTest(unittest.TestCase):
    def test_reads_caption_and_exact_text_then_presses_ok(self):
        cases = [
            ("Error in initialization file\\nPort address should be an integer number", "Faluire",
             "Error in initialization file\nPort address should be an integer number"),
            ("back\\\\slash and\ttab", "caption with spaces", "back\\\\slash and\ttab"),
        ]
        for arg, caption, shown in cases:
            with self.subTest(caption=caption):
                target = Target("box", arg, caption)
                box = harness.winprobe("message-box", "--timeout", "20", "--press", "OK")
                code = target.finish()
                self.assertEqual(box.exit_code, 0, box.stderr)
                self.assertEqual((box["found"], box["title"], box["text"]), ("1", caption, shown))
                self.assertEqual(box["buttons"], "OK")
                self.assertEqual((box["pressed"], box["closed"]), ("OK", "1"))
                self.assertEqual(code, 0)
                self.assertIn("result=1", target.events())  # IDOK

    def test_no_box_times_out_with_status_1(self):
        box = harness.winprobe("message-box", "--timeout", "0.5", "--title", "no such box here")
        self.assertEqual((box.exit_code, box["found"]), (1, "0"))


@harness.require_tools(WINPROBE, PROBE_TARGET)
class WindowTest(unittest.TestCase):
    def setUp(self):
        self.target = Target("window")
        self.assertEqual(harness.winprobe("wait-window", "--title", "probe target", "--timeout", "20").exit_code, 0)

    def tearDown(self):
        harness.winprobe("close", "--title", "probe target", "--timeout", "1")
        self.target.finish()

    def test_dump_reports_controls_in_client_coordinates(self):
        d = harness.winprobe("dump", "--title", "probe target")
        self.assertEqual(d.exit_code, 0, d.stderr)
        self.assertEqual((d["title"], d["class"], d["child.count"]), ("probe target", "ProbeTarget", "3"))
        self.assertIn("caption", d["style.names"].split(","))
        self.assertNotIn("thickframe", d["style.names"].split(","))
        expected = [  # class, text, kind, x, y, width, height
            ("Button", "P&1", "defpushbutton", 10, 10, 60, 25),
            ("Edit", "100", "edit,number", 80, 10, 80, 22),
            ("Static", "label\twith tab", "static", 10, 50, 150, 20),
        ]
        for i, (cls, text, kind, x, y, w, h) in enumerate(expected):
            p = f"child.{i}."
            got = (d[p + "class"], d[p + "text"], d[p + "kind"],
                   int(d[p + "x"]), int(d[p + "y"]), int(d[p + "width"]), int(d[p + "height"]))
            self.assertEqual(got, (cls, text, kind, x, y, w, h))
            self.assertEqual(d[p + "visible"], "1")
        self.assertIn("tabstop", d["child.0.style.names"].split(","))

    def test_click_methods_reach_the_button(self):
        for n, method in enumerate(("bm-click", "command", "mouse"), start=1):
            with self.subTest(method=method):
                r = harness.winprobe("click", "--title", "probe target", "--button", "P1", "--method", method)
                self.assertEqual(r.exit_code, 0, r.stderr)
                deadline = time.monotonic() + 10
                while self.target.events().count("event=click P1") < n and time.monotonic() < deadline:
                    time.sleep(0.05)
                self.assertEqual(self.target.events().count("event=click P1"), n)

    def test_double_click_with_modifiers(self):
        def attempt():
            before = self.target.double_clicks()
            r = harness.winprobe("mouse", "--title", "probe target", "--x", "200", "--y", "90", "--count", "2",
                                 "--modifiers", "shift,ctrl")
            self.assertIn(r.exit_code, (0, harness.MODIFIERS_LOST), r.stderr)
            if not self.target.wait_event_count("event=dblclick", len(before) + 1):
                return f"no double-click (winprobe {r.exit_code})"
            got = self.target.double_clicks()[-1]
            return None if got == "event=dblclick x=200 y=90 shift=1 ctrl=1" else f"{got} (winprobe {r.exit_code})"

        harness.until_arrived(attempt, "Shift+Ctrl double-click")

    def test_set_text_then_read_back(self):
        r = harness.winprobe("set-text", "--title", "probe target", "--control-class", "Edit", "--text", "250")
        self.assertEqual((r.exit_code, r["text"]), (0, "250"))
        d = harness.winprobe("dump", "--title", "probe target")
        self.assertEqual(d["child.1.text"], "250")

    def test_close_ends_the_program(self):
        r = harness.winprobe("close", "--title", "probe target")
        self.assertEqual((r.exit_code, r["gone"]), (0, "1"))
        self.assertTrue(self.target.wait_event("event=end"))

    def test_unknown_option_is_a_usage_error(self):
        r = harness.winprobe("dump", "--title", "probe target", "--titel", "x")
        self.assertEqual(r.exit_code, 2)
        self.assertIn("--titel", r.stderr)


if __name__ == "__main__":
    unittest.main()
