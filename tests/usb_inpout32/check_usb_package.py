"""The USB port library's zip, read from outside.

contents: made from the i686 build's library and chip keeper into a scratch
folder (the build's own zip is left alone): exactly the library, the guide
and the keeper in one folder named like the zip, the guide with CRLF line
ends and the wiring,
the entries' time the last commit's, the checksum file in sha256sum -c form;
the library a 32-bit DLL exporting exactly Inp32 and Out32, the keeper a
32-bit program, both importing only Windows' own DLLs (the keeper loads
ftd2xx.dll at run time, from the system folder), with no time stamp or symbols.

That the library, the keeper (inside the zip), the zip and the checksum are
the same bytes from two trees is checked with the release zip's, in the same
two builds (tests/windows/package/check_reproducible.py)."""
import argparse
import datetime
import hashlib
import os
import re
import struct
import subprocess
import sys
import tempfile
import unittest
import zipfile
from pathlib import Path

PACKAGE = "zelk_ctrl-1.0-usb-inpout32"
ENTRIES = [f"{PACKAGE}/inpout32.dll", f"{PACKAGE}/usb-guide.txt", f"{PACKAGE}/zelk-chip-keeper.exe"]
# Windows' own libraries, present on every Windows 7 and later.
SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "msvcrt.dll", "winmm.dll", "bcrypt.dll"}


def wiring_lines(source):
    """The chip table as the guide shows it, from its one source (docs/usb-chips.tsv)."""
    sys.path.insert(0, str(Path(source) / "tests" / "docs"))
    import test_chip_table as chips
    return chips.as_text(*chips.read_table(Path(source) / "docs" / "usb-chips.tsv"))


def parse_arguments():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--cmake", default="cmake")
    parser.add_argument("--library", help="the i686 build's inpout32.dll (contents)")
    parser.add_argument("--keeper", help="the i686 build's zelk-chip-keeper.exe (contents)")
    parser.add_argument("--objdump")
    return parser.parse_known_args()


def commit_time(source):
    return os.environ.get("SOURCE_DATE_EPOCH") or subprocess.run(
        ["git", "-C", str(source), "log", "-1", "--format=%ct"], check=True, capture_output=True,
        text=True).stdout.strip()


def make_package(library, keeper, output, staging):
    source = Path(ARGS.source)
    subprocess.run([ARGS.cmake, f"-DZELK_SOURCE_DIR={source}", f"-DLIBRARY={library}", f"-DKEEPER={keeper}",
                    f"-DGUIDE={source / 'src' / 'usb_inpout32' / 'usb-guide.txt'}", f"-DPACKAGE={PACKAGE}",
                    f"-DOUTPUT_DIR={output}", f"-DSTAGING_DIR={staging}",
                    "-P", str(source / "src" / "usb_inpout32" / "make_package.cmake")],
                   check=True, capture_output=True)


def pe_fields(data):
    header = struct.unpack_from("<I", data, 0x3C)[0]
    machine, _, time_stamp, symbols = struct.unpack_from("<HHII", data, header + 4)
    return machine, time_stamp, symbols


class Contents(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory(prefix="zelk_usb_package_")
        root = Path(cls.scratch.name)
        make_package(ARGS.library, ARGS.keeper, root / "out", root / "staging")
        cls.zip = root / "out" / f"{PACKAGE}.zip"
        cls.checksum = root / "out" / f"{PACKAGE}.zip.sha256"
        with zipfile.ZipFile(cls.zip) as archive:
            cls.infos = archive.infolist()
            cls.files = {info.filename: archive.read(info) for info in cls.infos}

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def test_exactly_the_library_and_the_guide(self):
        self.assertEqual(sorted(self.files), ENTRIES)
        self.assertEqual(sorted(p.name for p in self.zip.parent.iterdir()), [f"{PACKAGE}.zip", f"{PACKAGE}.zip.sha256"])
        self.assertEqual(self.files[ENTRIES[0]], Path(ARGS.library).read_bytes())
        self.assertEqual(self.files[ENTRIES[2]], Path(ARGS.keeper).read_bytes())

    def test_entries_carry_the_last_commit_time(self):
        stamp = datetime.datetime.fromtimestamp(int(commit_time(ARGS.source)), datetime.timezone.utc)
        for info in self.infos:
            # Zip times have two-second steps, in the zone strip-nondeterminism writes them in (UTC).
            self.assertLessEqual(abs((datetime.datetime(*info.date_time, tzinfo=datetime.timezone.utc)
                                      - stamp).total_seconds()), 2, info.filename)

    def test_checksum_file(self):
        digest = hashlib.sha256(self.zip.read_bytes()).hexdigest()
        self.assertEqual(self.checksum.read_text(), f"{digest}  {PACKAGE}.zip\n")

    def test_guide_has_crlf_line_ends_and_the_wiring(self):
        guide = self.files[ENTRIES[1]]
        source = (Path(ARGS.source) / "src" / "usb_inpout32" / "usb-guide.txt").read_bytes()
        self.assertEqual(guide, source.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n"))
        self.assertNotIn(b"\n", guide.replace(b"\r\n", b""))
        text = guide.decode("ascii")
        for line in wiring_lines(ARGS.source) + ["usb device=s:0x0403:0x6001:A50285BI", "VCCIO", "ftd2xx.dll"]:
            self.assertIn(line, text)

    def test_the_library_is_a_32_bit_dll_with_the_two_entry_points(self):
        data = self.files[ENTRIES[0]]
        machine, time_stamp, symbols = pe_fields(data)
        self.assertEqual((machine, time_stamp, symbols), (0x14C, 0, 0))
        dump = subprocess.run([ARGS.objdump, "-p", ARGS.library], check=True, capture_output=True, text=True).stdout
        table = dump[dump.index("[Ordinal/Name Pointer] Table"):]
        exports = re.findall(r"^\s*\[\s*\d+\]\s+(\S+)\s*$", table, re.M)
        self.assertEqual(sorted(exports), ["Inp32", "Out32"])
        imports = {name.lower() for name in re.findall(r"^\s*DLL Name:\s*(\S+)", dump, re.M)}
        self.assertLessEqual(imports, SYSTEM_DLLS)
        self.assertNotIn(b".debug", data)

    def test_the_keeper_is_a_32_bit_program_that_loads_ftd2xx(self):
        data = self.files[ENTRIES[2]]
        self.assertEqual(pe_fields(data), (0x14C, 0, 0))
        dump = subprocess.run([ARGS.objdump, "-p", ARGS.keeper], check=True, capture_output=True, text=True).stdout
        imports = {name.lower() for name in re.findall(r"^\s*DLL Name:\s*(\S+)", dump, re.M)}
        self.assertLessEqual(imports, SYSTEM_DLLS)
        self.assertIn("ftd2xx.dll".encode("utf-16-le"), data)
        self.assertNotIn(b".debug", data)


if __name__ == "__main__":
    ARGS, rest = parse_arguments()
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(Contents)
    sys.exit(0 if unittest.TextTestRunner(verbosity=2).run(suite).wasSuccessful() else 1)
