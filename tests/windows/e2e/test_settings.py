"""The port address from .\\ZELK4p.ini: where the press goes and what the
log shows. Malformed values are in test_failure_boxes.py (they show a box)."""
import unittest

import harness
from harness import PROGRAM, SIMULATOR
from cases import long_value_cases  # noqa: E402  (harness puts tests/cases on the path; Linux reads it too)


def ini(value, section="zelk control", key="port address"):
    return f"[{section}]\r\n{key}={value}\r\n"


# settings file text (None: no file) -> address Out32 receives, address the log shows
CASES = [
    (None, 0x0278, "0x278"),
    (ini("888"), 0x0378, "0x378"),
    (ini("0x378"), 0x0378, "0x378"),
    (ini("0X378"), 0x0378, "0x378"),
    (ini("0x0378"), 0x0378, "0x378"),
    (ini("0278"), 0x0116, "0x116"),            # leading zeros stay decimal
    (ini("-1"), 0xFFFF, "0xffffffff"),         # only the low 16 bits reach the library
    (ini("0x12345"), 0x2345, "0x12345"),
    (ini("70000"), 0x1170, "0x11170"),
    (ini("0"), 0x0000, "0x0"),
    (ini("+632"), 0x0278, "0x278"),
    (ini("0xx3Bc"), 0x03BC, "0x3bc"),
    (ini("0x378", section="other section"), 0x0278, "0x278"),   # section missing: the default
    (ini("0x378", key="port"), 0x0278, "0x278"),                # key missing: the default
    ("[zelk control]\r\nspeed=9\r\nport address=0x3bc\r\n[more]\r\nport address=0x100\r\n", 0x03BC, "0x3bc"),
    ("", 0x0278, "0x278"),                                       # an empty file
]


# Every accepted number form, from the table the unit tests read too.
ACCEPTED_ADDRESSES = [(case["text"], case["value"]) for case in harness.number_cases()
                      if case["status"] == "accepted" and harness.fits_an_ini_value(case["text"])]


@harness.require_tools(PROGRAM, SIMULATOR)
class PortAddressTest(harness.ProgramTestCase):
    def test_every_accepted_number_form(self):
        self.assertTrue(ACCEPTED_ADDRESSES)
        for text, value in ACCEPTED_ADDRESSES:
            with self.subTest(text=text):
                run = harness.run_program(["-v", "-p", "5"], settings=ini(text))
                self.assertEndedNormally(run)
                self.assertOnePress(run, 5, address=value & 0xFFFF)
                self.assertEqual(run.lines[0], f"Using port address: 0x{value & 0xFFFFFFFF:x}", run.describe())

    def test_address_reaches_out32_and_the_log(self):
        for settings, address, logged in CASES:
            with self.subTest(settings=settings):
                run = harness.run_program(["-v", "-p", "2"], settings=settings)
                self.assertEndedNormally(run)
                self.assertOnePress(run, 2, address=address)
                self.assertEqual(run.lines[0], f"Using port address: {logged}", run.describe())
                self.assertEqual(len(run.lines), 3, run.describe())

    def test_values_are_cut_after_255_characters(self):
        for description, value, address in long_value_cases():
            with self.subTest(description):
                run = harness.run_program(["-v", "-p", "2"], settings=ini(value))
                self.assertEndedNormally(run)
                self.assertOnePress(run, 2, address=address)
                self.assertEqual(run.lines[0], f"Using port address: 0x{address:x}", run.describe())

    def test_without_verbose_the_address_is_used_silently(self):
        run = harness.run_program(["-p", "6"], settings=ini("888"))
        self.assertEndedNormally(run)
        self.assertOnePress(run, 6, address=0x0378)
        self.assertEqual(run.stdout, b"")

    def test_a_settings_file_beside_the_program_is_not_read(self):
        # Read from the current directory, not from the program's folder.
        run = harness.run_program(["-p", "3"], settings=ini("888"), settings_beside_program=True,
                                  separate_program_dir=True)
        self.assertEndedNormally(run)
        self.assertOnePress(run, 3, address=0x0278)

    def test_the_settings_file_is_only_read(self):
        for settings in (None, ini("0x378"), ini("12.5")):
            with self.subTest(settings=settings):
                run = harness.run_program(["-p", "1"], settings=settings, boxes=1 if settings == ini("12.5") else 0)
                self.assertEndedNormally(run)
                expected = {} if settings is None else {"ZELK4p.ini": settings.encode()}
                self.assertEqual({k: v for k, v in run.files.items() if k != "zelk_ctrl.exe"
                                  and k != "inpout32.dll"}, expected)


if __name__ == "__main__":
    unittest.main()
