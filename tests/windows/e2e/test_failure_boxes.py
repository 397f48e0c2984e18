"""Failures after the command line: a message box with the exact text and the
caption "Faluire", read and closed by winprobe; then the run ends with
status 0, nothing pressed, no window, no port-address line."""
import unittest

import harness
from harness import (FAILURE_CAPTION, PROGRAM, SETTINGS_ERROR, SIMULATOR, SIMULATOR_HOLD_FAULT, SIMULATOR_NO_INP32,
                     SIMULATOR_NO_OUT32, SIMULATOR_REFUSING_WINDOW, WINPROBE)

LOAD_FAILED = "Could not load inpout32.dll"
NO_INP32 = "GetProcAddress for Inp32 Failed."
NO_OUT32 = "GetProcAddress for Out32 Failed."
TIMER_FAILED = "Could not set timer"
WAIT_FAILED = "Could not wait for timer"

# Texts that are no number, or no int: the table the unit tests read too.
MALFORMED_ADDRESSES = [case["text"] for case in harness.number_cases()
                       if case["status"] != "accepted" and harness.fits_an_ini_value(case["text"])]

LIBRARY_CASES = [  # library layout, the box text, how the simulator ends up unloaded
    ("none", LOAD_FAILED, []),
    ("workdir_only", LOAD_FAILED, []),  # a library only in the current directory must not load
    # A library that lacks an entry point is given back before the run ends.
    ("no_inp32", NO_INP32, ["released"]),
    ("no_out32", NO_OUT32, ["released"]),
]

# argument lists that get past the command line: profile mode, window mode, verbose
RUN_ARGS = [["-p", "4"], [], ["-v", "-p", "4"]]


@harness.require_tools(PROGRAM, SIMULATOR, SIMULATOR_NO_INP32, SIMULATOR_NO_OUT32, WINPROBE)
class FailureBoxTest(harness.ProgramTestCase):
    def assertOneBoxThenEnd(self, run, text):
        self.assertEndedNormally(run)
        self.assertEqual(len(run.boxes), 1, run.describe())
        box = run.boxes[0]
        self.assertEqual((box["title"], box["text"], box["buttons"]), (FAILURE_CAPTION, text, "OK"), run.describe())
        self.assertEqual(box["closed"], "1", run.describe())
        self.assertNothingPressed(run)
        # The port-address line comes only after a successful binding and settings read.
        self.assertEqual(run.stdout, b"", run.describe())

    def test_port_library_failures(self):
        for library, text, unloads in LIBRARY_CASES:
            for args in RUN_ARGS:
                with self.subTest(library=library, args=args):
                    run = harness.run_program(args, library=library, boxes=1)
                    self.assertOneBoxThenEnd(run, text)
                    self.assertEqual(run.unloads, unloads, run.describe())

    def test_the_library_is_released_after_a_settings_failure(self):
        run = harness.run_program(["-p", "4"], settings="[zelk control]\r\nport address=0x\r\n", boxes=1)
        self.assertOneBoxThenEnd(run, SETTINGS_ERROR)
        self.assertEqual(run.unloads, ["released"], run.describe())

    def test_malformed_port_address(self):
        self.assertIn("", MALFORMED_ADDRESSES)  # a key with an empty value is no missing key
        for value in MALFORMED_ADDRESSES:
            with self.subTest(value=value):
                run = harness.run_program(["-p", "4"], settings=f"[zelk control]\r\nport address={value}\r\n",
                                          boxes=1)
                self.assertOneBoxThenEnd(run, SETTINGS_ERROR)

    def test_malformed_port_address_ends_every_mode(self):
        for args in RUN_ARGS[1:]:
            with self.subTest(args=args):
                run = harness.run_program(args, settings="[zelk control]\r\nport address=0x\r\n", boxes=1)
                self.assertOneBoxThenEnd(run, SETTINGS_ERROR)

    def test_the_library_is_checked_before_the_settings(self):
        run = harness.run_program(["-p", "4"], library="none", settings="[zelk control]\r\nport address=bad\r\n",
                                  boxes=1)
        self.assertOneBoxThenEnd(run, LOAD_FAILED)

    def test_log_file_of_a_failed_run_is_created_and_left_empty(self):
        run = harness.run_program(["-l", "-v", "-p", "4"], library="no_out32", boxes=1)
        self.assertOneBoxThenEnd(run, NO_OUT32)
        self.assertEqual(list(run.logs.values()), [b""], run.describe())


HOLD_FAILURES = [  # ZELK_TEST_HOLD_FAULT, the box's text, port writes traced while the box is up
    ("set_timer", TIMER_FAILED, 1),  # said during the hold: OK releases
    ("wait", WAIT_FAILED, 2),        # said once the button is up
]


@harness.require_tools(PROGRAM, SIMULATOR_HOLD_FAULT, WINPROBE)
class HoldFailureTest(harness.ProgramTestCase):
    """The hold's own failures, made by the simulator variant that breaks the
    program's timer calls (tests/windows/tools/hold_fault.cpp)."""

    def run_with(self, fault, args, boxes=0):
        return harness.run_program(args, library="hold_fault", env={"ZELK_TEST_HOLD_FAULT": fault}, boxes=boxes,
                                   writes_at_box=True)

    def test_a_failed_hold_is_said_in_its_box_and_the_button_released(self):
        for fault, text, writes in HOLD_FAILURES:
            for args in (["-p", "4"], ["-v", "-p", "4"]):
                with self.subTest(fault=fault, args=args):
                    run = self.run_with(fault, args, boxes=1)
                    self.assertEndedNormally(run)
                    self.assertEqual(len(run.boxes), 1, run.describe())
                    box = run.boxes[0]
                    self.assertEqual((box["title"], box["text"], box["buttons"], box["closed"], box["writes"]),
                                     (FAILURE_CAPTION, text, "OK", "1", writes), run.describe())
                    self.assertEqual([(w.address, w.byte) for w in run.trace], [(0x278, 0xF7), (0x278, 0xFF)],
                                     run.describe())
                    if "-v" in args:
                        self.assertEqual(len(run.lines), 3, run.describe())
                        self.assertRegex(run.lines[1], harness.PRESSED)
                        self.assertRegex(run.lines[2], harness.RELEASED)
                    self.assertEqual(run.unloads, ["released"], run.describe())

    def test_a_timer_message_for_another_timer_does_not_end_the_hold(self):
        run = self.run_with("stray_timer", ["-p", "4"])
        self.assertEndedNormally(run)
        self.assertEqual(run.boxes, [])
        self.assertOnePress(run, 4)


# The window that cannot be created, and the box the application object shows for it.
START_UP_FAILURES = [
    ("  ZELK4p", "Cannot create the form main"),  # the main window, the first form
    ("About", "Cannot create the form about"),    # the about box, after the main window
]


@harness.require_tools(PROGRAM, SIMULATOR_REFUSING_WINDOW, WINPROBE)
class WindowModeStartUpFailureTest(harness.ProgramTestCase):
    def test_the_error_box_then_the_run_ends_and_releases_the_library(self):
        for caption, text in START_UP_FAILURES:
            with self.subTest(window=caption):
                run = harness.run_program(["-v"], library="refusing_window", env={"ZELK_TEST_REFUSE_WINDOW": caption},
                                          boxes=1)
                self.assertEndedNormally(run)
                self.assertEqual(len(run.boxes), 1, run.describe())
                box = run.boxes[0]
                # The application object's error box: the program's name as caption.
                self.assertEqual((box["title"], box["text"], box["buttons"], box["closed"]),
                                 ("zelk_ctrl", text, "OK", "1"), run.describe())
                self.assertOutput(run, ["Using port address: 0x278"])
                self.assertNothingPressed(run)
                self.assertEqual(run.unloads, ["released"], run.describe())


if __name__ == "__main__":
    unittest.main()
