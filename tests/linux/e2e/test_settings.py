"""./ZELK4p.ini: the forms of the port address, read as Windows' private-
profile reading would; malformed values end the run with status 1, and so
does a name that is no readable regular file, without ever blocking."""
import os
import socket
import sys
import time
import unittest

import linux_harness as h

sys.path.insert(0, str(h.REPO / "tests" / "cases"))
from cases import fits_an_ini_value, long_value_cases, number_cases  # noqa: E402  (tables the unit and Windows tests read too)
from settings_files import REFUSED, settings_file_cases  # noqa: E402  (test_settings_windows.py: the same under Wine)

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
    # Only the first section of the name is read, as on Windows.
    ("[zelk control]\nspeed=9\n[other]\nport address=0x100\n[zelk control]\nport address=0x3bc\n", 0x278),
    (ini("0x378", section="other"), 0x278),  # section missing: the default
    (ini("0x378", key="port"), 0x278),       # key missing: the default
    (b"\xef\xbb\xbf[zelk control]\nport address=0x3bc\n", 0x3BC),  # a UTF-8 byte-order mark
    # UTF-16 with its byte-order mark, as Windows editors save "Unicode"
    (b"\xff\xfe" + "[zelk control]\r\nport address=0x378\r\n".encode("utf-16-le"), 0x378),
    (b"\xfe\xff" + "[zelk control]\r\nport address=0x378\r\n".encode("utf-16-be"), 0x378),
    (b"\xff\xfe" + "; Zelk \u00e9t\u00e9\r\n[Zelk Control]\r\nport address = 888\r\n".encode("utf-16-le"), 0x378),
]

# What stands under the name ZELK4p.ini (made in the working directory) ->
# the reason given on standard error. None of these may block the run.
SPECIAL_FILE_TIME_LIMIT = 10


def fifo(path):
    os.mkfifo(path)


def link_to(target):
    return lambda path: os.symlink(target, path)


def socket_file(path):
    listener = socket.socket(socket.AF_UNIX)
    listener.bind(str(path))
    listener.close()


def link_loop(path):
    os.symlink("ZELK4p.ini", path)


UNREADABLE = [
    ("a FIFO", fifo, "it is a FIFO, not a regular file"),
    ("a link to a FIFO", lambda path: (fifo(path.with_name("pipe")), os.symlink("pipe", path)),
     "it is a FIFO, not a regular file"),
    ("a link to /dev/zero", link_to("/dev/zero"), "it is a character device, not a regular file"),
    ("a link to /dev/urandom", link_to("/dev/urandom"), "it is a character device, not a regular file"),
    ("a socket", socket_file, "it is a socket, not a regular file"),
    ("a dangling link", link_to("gone/ZELK4p.ini"), "it is a dangling link (to 'gone/ZELK4p.ini')"),
    ("a link loop", link_loop, "Too many levels of symbolic links"),
    ("a folder", lambda path: path.mkdir(), "Is a directory"),
    ("a link to a folder", link_to("/dev"), "Is a directory"),
    ("a file over 1 MiB", lambda path: path.write_bytes(h.ini("0x378").encode() + b";" * (1 << 20)),
     "it is larger than 1 MiB, too large for a settings file"),
]


AT_3BC = ini("0x3bc").encode()
AT_378 = ini("0x378").encode()

# Settings files under names Windows takes for ZELK4p.ini -> the address read.
NAME_FORMS = [
    ({"zelk4p.ini": AT_3BC}, 0x3BC),
    ({"ZELK4P.INI": AT_3BC}, 0x3BC),
    ({"Zelk4P.Ini": AT_3BC}, 0x3BC),
    # The exact name wins over another spelling, as under Wine.
    ({"ZELK4p.ini": AT_3BC, "zelk4p.ini": AT_378}, 0x3BC),
    ({"ZELK4p.ini": AT_3BC, "ZELK4P.INI": AT_378, "zelk4p.ini": AT_378}, 0x3BC),
    # Not the same name.
    ({"ZELK4p.ini.bak": AT_3BC, "xZELK4p.ini": AT_3BC, "ZELK4p.ini~": AT_3BC}, 0x278),
    ({"ZELK4p.\u0131n\u0131": AT_3BC}, 0x278),  # a dotless i is no i
]


def files(named):
    """prepare: these files (name -> bytes; None: a folder)."""
    def make(workdir):
        for name, data in named.items():
            if data is None:
                (workdir / name).mkdir()
            else:
                (workdir / name).write_bytes(data)
    return make


CASE_CLASH = ("zelk_ctrl: cannot read ./ZELK4p.ini: {} are there, names Windows takes for one file: "
              "keep only one of them")

# Other spellings without ZELK4p.ini itself -> what is said; a message about
# the file gives the name it was found by.
CASE_CLASHES = [
    ("two spellings", files({"ZELK4P.INI": AT_3BC, "zelk4p.ini": AT_378}),
     CASE_CLASH.format("ZELK4P.INI and zelk4p.ini")),
    ("three spellings", files({"zelk4p.ini": AT_378, "Zelk4p.ini": AT_378, "ZELK4P.INI": AT_3BC}),
     CASE_CLASH.format("ZELK4P.INI, Zelk4p.ini and zelk4p.ini")),
    ("a folder and a file", files({"ZELK4P.INI": None, "zelk4p.ini": AT_3BC}),
     CASE_CLASH.format("ZELK4P.INI and zelk4p.ini")),
    ("one other spelling, a folder", files({"zelk4p.ini": None}),
     "zelk_ctrl: cannot read ./zelk4p.ini: Is a directory"),
    ("one other spelling, a dangling link", lambda workdir: os.symlink("gone.ini", workdir / "ZELK4P.INI"),
     "zelk_ctrl: cannot read ./ZELK4P.INI: it is a dangling link (to 'gone.ini')"),
]

REMOVED_FOLDER = ("zelk_ctrl: cannot read ./ZELK4p.ini: the current folder no longer exists (it was removed, "
                  "perhaps made anew at its path); start zelk_ctrl again from the folder")

# The program starts in the folder sub/ of the run's folder (which holds a
# ZELK4p.ini naming 0x3bc), after that has been done to sub/ -> the message,
# or the address read.
_IN_SUB = 'w="$PWD"; mkdir sub; cp ZELK4p.ini sub/; cd sub; '
_START = '; exec "$0" "$@"'
REPLACED_FOLDERS = [
    ("removed", _IN_SUB + 'rm -r "$w/sub"' + _START, REMOVED_FOLDER),
    ("removed and made anew with its file",
     _IN_SUB + 'rm -r "$w/sub"; mkdir "$w/sub"; cp "$w/ZELK4p.ini" "$w/sub/"' + _START, REMOVED_FOLDER),
    ("the run's folder itself removed and made anew with its file",
     'w="$PWD"; cp ZELK4p.ini ../saved.ini; rm -r "$w"; mkdir "$w"; mv ../saved.ini "$w/ZELK4p.ini"' + _START,
     REMOVED_FOLDER),
    # Moved, the folder is still there: its file is read.
    ("moved with its file", _IN_SUB + 'mv "$w/sub" "$w/moved"' + _START, 0x3BC),
    ("its file removed and put back", _IN_SUB + 'rm ZELK4p.ini; cp "$w/ZELK4p.ini" .' + _START, 0x3BC),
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

    def test_the_shared_settings_files(self):
        # No port listed: the address line is all that is looked at, nothing is pressed.
        for description, data, address in settings_file_cases():
            with self.subTest(description):
                run = h.run_program(["-v", "-p", "2"], settings=data, ports=[])
                self.assertExit(run, 1)
                if address is REFUSED:
                    self.assertEqual(run.stderr.decode(), h.SETTINGS_ERROR, run.describe())
                    self.assertEqual(run.stdout, b"", run.describe())
                else:
                    self.assertEqual(run.lines, [f"Using port address: 0x{address:x}"], run.describe())
                self.assertNothingWritten(run)

    def test_the_file_is_read_from_the_current_folder_only(self):
        def elsewhere(workdir):
            (workdir / "sub").mkdir()
            (workdir / "sub" / "ZELK4p.ini").write_text(ini("0x3bc"))
            (workdir.parent / "ZELK4p.ini").write_text(ini("0x3bc"))

        try:
            run = h.run_program(["-v", "-p", "1"], settings=None, prepare=elsewhere)
        finally:
            (h.machine().scratch / "ZELK4p.ini").unlink(missing_ok=True)
        self.assertExit(run, 0)
        self.assertEqual(run.lines[0], "Using port address: 0x278", run.describe())

    def test_the_name_is_found_without_regard_to_letter_case(self):
        for files, address in NAME_FORMS:
            with self.subTest(files=sorted(files)):
                run = h.run_program(["-v", "-p", "1"], extra_files=files, ports=(address,))
                self.assertExit(run, 0)
                self.assertEqual(run.lines[0], f"Using port address: 0x{address:x}", run.describe())
                self.assertOnePress(run, 1)

    def test_names_that_differ_only_in_case_are_refused(self):
        for what, make, message in CASE_CLASHES:
            with self.subTest(what):
                run = h.run_program(["-v", "-p", "1"], prepare=make)
                self.assertExit(run, 1)
                self.assertEqual(run.error_lines, [message], run.describe())
                self.assertEqual(run.stdout, b"", run.describe())
                self.assertEqual(run.trace, [], run.describe())

    def test_a_folder_that_cannot_be_listed_still_gives_the_exact_name(self):
        # Searchable but not readable: only ZELK4p.ini itself can be looked up.
        for name, address in [("ZELK4p.ini", 0x3BC), ("zelk4p.ini", 0x278)]:
            with self.subTest(name):
                run = h.run_program(["-v", "-p", "1"], extra_files={name: AT_3BC}, workdir_mode=0o711,
                                    user=h.NOBODY, groups=[h.LP_GROUP], ports=(address,))
                self.assertExit(run, 0)
                self.assertEqual(run.lines[0], f"Using port address: 0x{address:x}", run.describe())

    def test_a_removed_current_folder_is_refused(self):
        for what, script, outcome in REPLACED_FOLDERS:
            with self.subTest(what):
                run = h.run_program(["-v", "-p", "1"], settings=ini("0x3bc"), command_prefix=("sh", "-ec", script),
                                    ports=(0x3BC,))
                if outcome == REMOVED_FOLDER:
                    self.assertExit(run, 1)
                    self.assertEqual(run.error_lines, [REMOVED_FOLDER], run.describe())
                    self.assertEqual(run.stdout, b"", run.describe())
                    self.assertEqual(run.trace, [], run.describe())
                else:
                    self.assertExit(run, 0)
                    self.assertEqual(run.lines[0], f"Using port address: 0x{outcome:x}", run.describe())
                    self.assertOnePress(run, 1)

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

    def test_what_is_no_readable_regular_file_is_refused_at_once(self):
        for what, make, reason in UNREADABLE:
            with self.subTest(what=what):
                started = time.monotonic()
                run = h.run_program(["-v", "-p", "1"], prepare=lambda workdir: make(workdir / "ZELK4p.ini"),
                                    timeout=SPECIAL_FILE_TIME_LIMIT)
                self.assertLess(time.monotonic() - started, SPECIAL_FILE_TIME_LIMIT / 2, run.describe())
                self.assertExit(run, 1)
                self.assertEqual(run.error_lines, [f"zelk_ctrl: cannot read ./ZELK4p.ini: {reason}"], run.describe())
                self.assertEqual(run.stdout, b"", run.describe())
                self.assertEqual(run.trace, [], run.describe())

    def test_a_link_to_a_regular_file_is_read(self):
        def link(workdir):
            (workdir / "settings.ini").write_text(ini("0x3bc"))
            os.symlink("settings.ini", workdir / "ZELK4p.ini")

        run = h.run_program(["-v", "-p", "1"], prepare=link, ports=(0x3BC,))
        self.assertExit(run, 0)
        self.assertEqual(run.lines[0], "Using port address: 0x3bc", run.describe())
        self.assertOnePress(run, 1)

    def test_values_are_cut_after_255_characters(self):
        for description, value, address in long_value_cases():
            with self.subTest(description):
                run = h.run_program(["-v", "-p", "2"], settings=ini(value), ports=(address,))
                self.assertExit(run, 0)
                self.assertEqual(run.lines[0], f"Using port address: 0x{address:x}", run.describe())
                self.assertOnePress(run, 2)

    def test_the_file_is_only_read(self):
        text = ini("0x278").encode()
        run = h.run_program(["-p", "1"], settings=text)
        self.assertExit(run, 0)
        self.assertEqual(run.files, {"ZELK4p.ini": text})


if __name__ == "__main__":
    unittest.main()
