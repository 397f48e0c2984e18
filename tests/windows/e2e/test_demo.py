"""The README's main command, scripts/demo.sh, on the built program: a press
shows the log and both port writes; a refused button ends with the
program's own message, not a script error."""
import os
import subprocess
import unittest

import harness
from harness import PROGRAM, SIMULATOR

DEMO = harness.REPO / "scripts" / "demo.sh"


def demo(*args):
    harness.ensure_display()
    env = dict(os.environ, ZELK_DEMO_BUILD=str(harness.BUILD))
    return subprocess.run([str(DEMO), *args], env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                          timeout=harness.RUN_TIMEOUT)


@harness.require_tools(PROGRAM, SIMULATOR)
class DemoTest(unittest.TestCase):
    def test_a_press_shows_the_log_and_the_two_writes(self):
        result = demo("6")
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = result.stdout.splitlines()
        self.assertEqual(lines[:2], ["$ zelk_ctrl -v -p 6", "Using port address: 0x278"])
        self.assertRegex(lines[2], harness.PRESSED)
        self.assertRegex(lines[3], harness.RELEASED)
        self.assertIn("Bytes written to the simulated port:", lines)
        self.assertRegex(lines[-2], r"^  \+   0\.000 ms  Out32\(0x0278, 0xdf\)$")
        self.assertRegex(lines[-1], r"^  \+ *\d+\.\d{3} ms  Out32\(0x0278, 0xff\)$")

    def test_refused_buttons_end_with_the_programs_message(self):
        for button, message in (("9", harness.TOO_LARGE_NUMBER), ("0", harness.REFUSED_NUMBER),
                                ("x", harness.REFUSED_NUMBER)):
            with self.subTest(button=button):
                result = demo(button)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertNotIn("Traceback", result.stdout + result.stderr)
                self.assertEqual(result.stdout.splitlines(),
                                 [f"$ zelk_ctrl -v -p {button}", message, "",
                                  "Nothing was written to the simulated port."])


if __name__ == "__main__":
    unittest.main()
