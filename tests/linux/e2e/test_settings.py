"""./ZELK4p.ini: the forms of the port address, read as Windows' private-
profile reading would; malformed values end the run with status 1."""
import sys
import unittest

import linux_harness as h

sys.path.insert(0, str(h.REPO / "tests" / "cases"))
from cases import fits_an_ini_value, number_cases  # noqa: E402  (the table the unit and Windows tests read too)

ini = h.ini

# Every number form an INI line can carry, from the shared table: accepted
# ones that can be a port's base address, and the refused ones.
SHARED_ADDRESSES = [(c["text"], c["value"]) for c in number_cases()
                    if c["status"] == "accepted" and fits_an_ini_value(c["text"]) and 0 <= c["value"] <= 0xFFFF]
SHARED_MALFORMED = [c["text"] for c in number_cases() if c["status"] != "accepted" and fits_an_ini_value(c["text"])]

# settings file text (None: no file) -> the port address it gives, as logged
FORMS = [
    (None, 0x278),
    ("", 0x278),
    (ini("888"), 0x378),
    (ini("0x378"), 0x378),
    (ini("0X378"), 0x378),
    (ini("0x0378"), 0x378),
    (ini("0xx3Bc"), 0x3BC),
    (ini("0278"), 278),                      # leading zeros stay decimal
    (ini("+632"), 0x278),
    (ini('"0x378"'), 0x378),                 # quotes
    (ini("'888'"), 0x378),
    (ini("  0x3bc  "), 0x3BC),               # blanks around the value
    ("[ZELK CONTROL]\nPORT ADDRESS=0x3bc\n", 0x3BC),  # names without regard to case
    ("  [ zelk control ]\r\n  port address = 888 \r\n", 0x378),  # CRLF, blanks around names
    ("; the port\n[zelk control]\n;port address=0x3bc\nport address=0x378\n", 0x378),  # comments
    ("[zelk control]\nport address=0x378\nport address=0x3bc\n", 0x378),  # the first key wins
    ("[zelk control]\nspeed=9\n[other]\nport address=0x100\n[zelk control]\nport address=0x3bc\n", 0x3BC),
    (ini("0x378", section="other"), 0x278),  # section missing: the default
    (ini("0x378", key="port"), 0x278),       # key missing: the default
    (b"\xef\xbb\xbf[zelk control]\nport address=0x3bc\n", 0x3BC),  # a UTF-8 byte-order mark
]

MALFORMED = ["", "378h", "0x", "0x37G", "12.5", "888 x", "0x378 ; port", '"0x378', "0x100000000", "99999999999",
             "- 1", " 0x378x"]


class SettingsTest(h.LinuxProgramTestCase):
    def test_the_address_forms_reach_the_port_and_the_log(self):
        for settings, address in FORMS:
            with self.subTest(settings=settings):
                # The simulated port lies only at the expected address.
                run = h.run_program(["-v", "-p", "2"], settings=settings, ports=(address,))
                self.assertExit(run, 0)
                self.assertEqual(run.lines[0], f"Using port address: 0x{address:x}", run.describe())
                self.assertEqual(len(run.lines), 3, run.describe())
                self.assertOnePress(run, 2)

    def test_the_shared_number_forms(self):
        self.assertTrue(SHARED_ADDRESSES)
        for text, address in SHARED_ADDRESSES:
            with self.subTest(text=text):
                run = h.run_program(["-v", "-p", "2"], settings=ini(text), ports=(address,))
                self.assertExit(run, 0)
                self.assertEqual(run.lines[0], f"Using port address: 0x{address:x}", run.describe())
                self.assertOnePress(run, 2)

    def test_malformed_values_end_the_run_with_two_lines(self):
        self.assertIn("", SHARED_MALFORMED)
        for value in MALFORMED + SHARED_MALFORMED:
            with self.subTest(value=value):
                run = h.run_program(["-v", "-p", "2"], settings=ini(value))
                self.assertExit(run, 1)
                self.assertEqual(run.stderr.decode(), h.SETTINGS_ERROR, run.describe())
                self.assertEqual(run.stdout, b"", run.describe())  # no address line
                self.assertEqual(run.trace, [], run.describe())

    def test_the_file_is_read_from_the_current_folder_only(self):
        run = h.run_program(["-v", "-p", "1"], settings=None, extra_files={"zelk4p.ini": ini("0x3bc").encode()})
        self.assertExit(run, 0)
        self.assertEqual(run.lines[0], "Using port address: 0x278", run.describe())

    def test_an_unreadable_file_is_an_error_not_the_default(self):
        # As a user who may use the port: a file it may not read, a folder of that name.
        cases = [
            (dict(settings=ini("0x278"), settings_mode=0o600), "Permission denied"),
            (dict(extra_dirs=["ZELK4p.ini"]), "Is a directory"),
        ]
        for files, reason in cases:
            with self.subTest(reason=reason):
                run = h.run_program(["-v", "-p", "1"], user=h.NOBODY, groups=[h.LP_GROUP], **files)
                self.assertExit(run, 1)
                self.assertEqual(run.stderr.decode(), f"zelk_ctrl: cannot read ./ZELK4p.ini: {reason}\n",
                                 run.describe())
                self.assertEqual(run.stdout, b"", run.describe())
                self.assertEqual(run.trace, [], run.describe())

    def test_the_file_is_only_read(self):
        text = ini("0x278").encode()
        run = h.run_program(["-p", "1"], settings=text)
        self.assertExit(run, 0)
        self.assertEqual(run.files, {"ZELK4p.ini": text})


if __name__ == "__main__":
    unittest.main()
