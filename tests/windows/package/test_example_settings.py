"""The example settings file of the release package, read by the real program
under Wine: as shipped it gives the port address 0x278, and the same file with
its value changed is really read, its comment lines ignored."""
import os
import sys
import unittest
from pathlib import Path

REPO = Path(__file__).resolve().parents[3]
sys.path.insert(0, str(REPO / "tests" / "windows" / "e2e"))
import harness  # noqa: E402  (the e2e tests' runner: Wine, display, simulator, trace)

EXAMPLE = Path(os.environ.get("ZELK_TEST_PACKAGE_SETTINGS", REPO / "packaging" / "ZELK4p.ini")).read_bytes()
DEFAULT_LINE = b"port address=0x278\r\n"


@harness.require_tools(harness.PROGRAM, harness.SIMULATOR)
class ExampleSettings(unittest.TestCase):
    def press_button_1(self, settings):
        run = harness.run_program(["-v", "-p", "1"], settings=settings)
        self.assertFalse(run.timed_out, run.describe())
        self.assertEqual(run.boxes, [], run.describe())
        return run

    def test_as_shipped_gives_0x278(self):
        run = self.press_button_1(EXAMPLE)
        self.assertEqual(run.lines[0], "Using port address: 0x278", run.describe())
        self.assertEqual([(w.address, w.byte) for w in run.trace], [(0x278, 0xFE), (0x278, 0xFF)], run.describe())

    def test_changed_value_in_either_form_is_read_past_the_comments(self):
        self.assertIn(DEFAULT_LINE, EXAMPLE)
        for value, address in ((b"888", 0x378), (b"0x3BC", 0x3BC)):
            with self.subTest(value=value):
                run = self.press_button_1(EXAMPLE.replace(DEFAULT_LINE, b"port address=" + value + b"\r\n"))
                self.assertEqual(run.lines[0], f"Using port address: {address:#x}", run.describe())
                self.assertEqual({w.address for w in run.trace}, {address}, run.describe())


if __name__ == "__main__":
    unittest.main(verbosity=2)
