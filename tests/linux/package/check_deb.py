"""The Debian package of the Linux program, made with CPack from the native
build into a scratch folder and read from outside with dpkg-deb: its files,
its control fields, the manual page, the program it carries, and that two
makings give the same bytes.

Usage: check_deb.py BUILD_DIR   (CTest: linux_package)"""
import gzip
import os
import re
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

BUILD = Path(sys.argv.pop(1) if len(sys.argv) > 1 else Path(__file__).resolve().parents[3] / "build" / "native")
EPOCH = "1700000000"

FILES = {
    "./usr/": "d",
    "./usr/bin/": "d",
    "./usr/bin/zelk_ctrl": "-",
    "./usr/share/": "d",
    "./usr/share/man/": "d",
    "./usr/share/man/man1/": "d",
    "./usr/share/man/man1/zelk_ctrl.1.gz": "-",
}
MAN_SECTIONS = ["NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "FILES", "EVENT LOG", "EXIT STATUS", "WIRING",
                "EXAMPLES"]


def make_package(folder):
    env = dict(os.environ, SOURCE_DATE_EPOCH=EPOCH)
    subprocess.run(["cpack", "--config", str(BUILD / "CPackConfig.cmake"), "-B", str(folder)], check=True,
                   env=env, stdout=subprocess.DEVNULL)
    debs = list(Path(folder).glob("*.deb"))
    assert len(debs) == 1, debs
    return debs[0]


def dpkg_deb(*args):
    return subprocess.run(["dpkg-deb", *args], check=True, capture_output=True, text=True).stdout


class DebianPackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory()
        cls.deb = make_package(Path(cls.scratch.name) / "first")
        cls.unpacked = Path(cls.scratch.name) / "root"
        dpkg_deb("-x", str(cls.deb), str(cls.unpacked))

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def test_file_name_and_control_fields(self):
        arch = subprocess.run(["dpkg", "--print-architecture"], check=True, capture_output=True,
                              text=True).stdout.strip()
        self.assertEqual(self.deb.name, f"zelk-ctrl_1.0_{arch}.deb")
        fields = {name: dpkg_deb("-f", str(self.deb), name).strip() for name in
                  ("Package", "Version", "Architecture", "Depends", "Section", "Maintainer", "Description")}
        self.assertEqual(fields["Package"], "zelk-ctrl")
        self.assertEqual(fields["Version"], "1.0")
        self.assertEqual(fields["Architecture"], arch)
        depends = [d.strip().split()[0] for d in fields["Depends"].split(",")]
        self.assertIn("libieee1284-3", depends, fields["Depends"])
        self.assertIn("libc6", depends, fields["Depends"])
        self.assertNotIn("libfuse3-3", depends, fields["Depends"])  # the simulator is not in
        self.assertTrue(fields["Maintainer"])
        self.assertIn("parallel port", fields["Description"])

    def test_exactly_the_program_and_its_manual_page(self):
        listing = {}
        for line in dpkg_deb("-c", str(self.deb)).splitlines():
            mode, owner, _size, date, clock, path = line.split(None, 5)
            listing[path] = (mode[0], owner)
            with self.subTest(path=path):
                self.assertEqual(owner, "root/root")
                self.assertEqual(f"{date} {clock}", "2023-11-14 22:13")  # SOURCE_DATE_EPOCH, UTC
        self.assertEqual({path: kind for path, (kind, _) in listing.items()}, FILES)

    def test_the_program_is_a_stripped_executable_that_runs(self):
        program = self.unpacked / "usr/bin/zelk_ctrl"
        self.assertTrue(os.access(program, os.X_OK))
        described = subprocess.run(["file", "-b", str(program)], check=True, capture_output=True,
                                   text=True).stdout
        self.assertIn("ELF", described)
        self.assertIn("stripped", described)
        self.assertNotIn("not stripped", described)
        run = subprocess.run([str(program), "-h"], capture_output=True, text=True, timeout=10)
        self.assertEqual(run.returncode, 0)
        self.assertTrue(run.stdout.startswith("Usage: zelk_ctrl [options]\n"), run.stdout)
        self.assertNotIn(str(BUILD.parents[1]).encode(), program.read_bytes())  # no build path inside

    def test_the_manual_page(self):
        packed = (self.unpacked / "usr/share/man/man1/zelk_ctrl.1.gz").read_bytes()
        self.assertEqual(packed[4:8], b"\0\0\0\0")  # gzip -n: no time stamp
        self.assertEqual(packed[3] & 0x08, 0)        # and no file name
        text = gzip.decompress(packed).decode()
        self.assertEqual(text, (Path(__file__).resolve().parents[3] / "packaging/linux/zelk_ctrl.1").read_text())
        self.assertRegex(text.splitlines()[2], r'^\.TH ZELK_CTRL 1 ')
        headings = [line[4:].strip('"') for line in text.splitlines() if line.startswith(".SH ")]
        for section in MAN_SECTIONS:
            self.assertIn(section, headings)
        for option in (r"\-p", r"\-\-profile", r"\-v", r"\-\-verbose", r"\-l", r"\-\-log", r"\-h", r"\-\-help"):
            self.assertIn(option, text)
        for row in ("1;D0;2;0xFE", "8;D7;9;0x7F", "ZELK4p.ini", "zelk control", "port address", "0x278"):
            self.assertIn(row, text)
        rendered = subprocess.run(["man", "--warnings", "-l", "-"], input=text, capture_output=True, text=True,
                                  env=dict(os.environ, MANWIDTH="80", MAN_KEEP_FORMATTING="0"))
        self.assertEqual(rendered.returncode, 0, rendered.stderr)
        self.assertEqual(rendered.stderr, "")
        plain = re.sub(".\b", "", rendered.stdout)  # without the overstrikes of bold and underline
        self.assertIn("EXIT STATUS", plain)
        self.assertIn("(/dev/parportN), opened", " ".join(plain.split()))

    def test_two_makings_give_the_same_bytes(self):
        again = make_package(Path(self.scratch.name) / "second")
        self.assertEqual(again.read_bytes(), self.deb.read_bytes())


if __name__ == "__main__":
    unittest.main()
