"""The same settings files read by the Windows program and by the Linux one:
the address each takes, or that both refuse the value, must agree, and
agree with tests/cases/settings_files.py.

Windows side: settings_probe.exe from the Windows build Wine runs here
(tests/windows/tools/settings_probe.cpp: the product's own settings.cpp with its
GetPrivateProfileStringA call), in one Wine start for every case, run
before the Linux side enters its mount namespace. zelk_ctrl.exe itself
would need a Wine start per case and shows a message box for each refused
value. Wine converts Unicode files to the code page of its locale: the runs
take C.UTF-8, a Western Windows (code page 1252).

Linux side: the real program with -v against a kernel that lists no port,
so nothing is pressed: its address line, or the settings error.

Skipped (exit 77) when not root, when Wine is missing, or when the Windows
build or its settings_probe.exe is not there (scripts/build.sh names the
build: i686, or x86_64 on a kernel without 32-bit programs).
"""
import os
import re
import shutil
import sys
import tempfile
import unittest
from pathlib import Path

import linux_harness as h

sys.path.insert(0, str(h.REPO / "tests" / "windows" / "e2e"))
sys.path.insert(0, str(h.REPO / "tests" / "cases"))
import harness as wine_harness  # noqa: E402  (the Windows build, scripts/wine-run, the display)
from settings_files import REFUSED, settings_file_cases, value  # noqa: E402

WINE_BUILD = wine_harness._wine_build()
PROBE = Path(os.environ.get("ZELK_TEST_SETTINGS_PROBE", wine_harness.BUILD / "tests" / "windows" / "tools" / "settings_probe.exe"))
WINE = Path("/usr/lib/wine/wine64" if WINE_BUILD == "x86_64" else "/usr/lib/wine/wine")
PROBE_TIMEOUT = 600  # the first start makes the Wine prefix

# Names of the settings file -> the address read: Windows finds the file
# without regard to letter case, and so must Linux. (Two spellings without
# the exact one are left out: under Wine the folder's order picks one, the
# Linux program refuses them; test_settings.py covers that.)
NAME_CASES = [
    ("zelk4p.ini", {"zelk4p.ini": value("0x3bc")}, 0x3BC),
    ("ZELK4P.INI", {"ZELK4P.INI": value("0x3bc")}, 0x3BC),
    ("ZELK4p.ini beside zelk4p.ini", {"zelk4p.ini": value("0x378"), "ZELK4p.ini": value("0x3bc")}, 0x3BC),
    ("a dotless i is no i", {"ZELK4p.\u0131n\u0131": value("0x3bc")}, 0x278),
]

PROBE_LINE = re.compile(r"^(\d+) value=([0-9a-f]*) (?:address=0x([0-9a-f]+)|(refused))$")
ADDRESS_LINE = re.compile(r"^Using port address: 0x([0-9a-f]+)$")


def skip(reason):
    print(f"settings differential: SKIPPED: {reason}", file=sys.stderr)
    sys.exit(h.SKIP)


def cases():
    """(description, {file name: bytes}, address from the table)"""
    table = [(d, {} if data is None else {"ZELK4p.ini": data}, a) for d, data, a in settings_file_cases()]
    return table + [(f"file name {d}", files, a) for d, files, a in NAME_CASES]


def show(address):
    return "refused" if address is REFUSED else f"0x{address:x}"


def windows_readings(table):
    """Each case's folder read by settings_probe.exe in one Wine start:
    [(address or REFUSED, the value text Windows gave)]."""
    if not WINE.exists():
        skip(f"Wine is not installed ({WINE}); scripts/setup.sh installs it")
    if not PROBE.exists():
        skip(f"not built: {PROBE} (scripts/build.sh {WINE_BUILD})")
    if not os.environ.get("DISPLAY") and not shutil.which("Xvfb"):
        skip("no display and no Xvfb for Wine; scripts/setup.sh installs it")
    wine_harness.ensure_display()
    scratch = Path(tempfile.mkdtemp(prefix="zelk_settings_windows_"))
    try:
        folders = []
        for number, (_, files, _) in enumerate(table):
            folder = scratch / f"case{number}"
            folder.mkdir()
            for name, data in files.items():
                (folder / name).write_bytes(data)
            folders.append(wine_harness.windows_path(folder))
        code, out, err = wine_harness.run_captured(
            wine_harness.wine_command(PROBE, *folders), timeout=PROBE_TIMEOUT,
            env={**os.environ, "LC_ALL": "C.UTF-8", "LANG": "C.UTF-8"})
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    lines = out.decode("latin-1").replace("\r\n", "\n").splitlines()
    if code != 0 or not lines or lines[0] != "code page 1252":
        raise AssertionError(f"settings_probe: exit {code}, stdout {out!r}, stderr {err[-2000:]!r}")
    readings = []
    for number, line in enumerate(lines[1:], start=1):
        m = PROBE_LINE.match(line)
        if not m or int(m.group(1)) != number:
            raise AssertionError(f"settings_probe: unexpected line {line!r} for case {number}")
        readings.append((REFUSED if m.group(4) else int(m.group(3), 16), bytes.fromhex(m.group(2))))
    if len(readings) != len(table):
        raise AssertionError(f"settings_probe: {len(readings)} answers for {len(table)} cases: {out!r}")
    return readings


def linux_reading(files):
    """The Linux program's address for these files, or REFUSED, and the run."""
    run = h.run_program(["-v", "-p", "1"], ports=[], extra_files=files)
    first = run.lines[0] if run.stdout else ""
    m = ADDRESS_LINE.match(first)
    if m:
        return int(m.group(1), 16), run
    if run.exit_code == 1 and run.stderr.decode("latin-1") == h.SETTINGS_ERROR and run.stdout == b"":
        return REFUSED, run
    raise AssertionError(f"neither an address nor the settings error: {run.describe()}")


class SettingsOnBothSystemsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        h._check_privileges()  # not root: skipped before Wine is started for nothing
        cls.table = cases()
        cls.windows = windows_readings(cls.table)  # outside the namespace, where Wine has the whole /dev
        h.machine()

    def test_both_read_the_same_address(self):
        for (description, files, expected), (windows, windows_text) in zip(self.table, self.windows):
            with self.subTest(description):
                linux, run = linux_reading(files)
                self.assertEqual(
                    (show(windows), show(linux)), (show(expected), show(expected)),
                    f"{description}: Windows {show(windows)} (value {windows_text!r}), Linux {show(linux)}, "
                    f"table {show(expected)}; {run.describe()}")


if __name__ == "__main__":
    unittest.main()
