"""The Debian package of the Linux program, made with CPack from the native
build into a scratch folder and read from outside with dpkg-deb: its files,
its control fields, the manual page, the copyright file, the changelog and the
user guide, the program it carries and its hardening, and that two makings
give the same bytes. (lintian's verdict: debian_package.py, CTest
linux_package_lintian.)

Usage: check_deb.py BUILD_DIR   (CTest: linux_package)"""
import gzip
import os
import re
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

from debian_package import make_package as make_deb

SOURCE = Path(__file__).resolve().parents[3]
BUILD = Path(sys.argv.pop(1) if len(sys.argv) > 1 else SOURCE / "build" / "native")
DOC = "./usr/share/doc/zelk-ctrl/"

FILES = {
    "./usr/": "d",
    "./usr/bin/": "d",
    "./usr/bin/zelk_ctrl": "-",
    "./usr/share/": "d",
    "./usr/share/doc/": "d",
    DOC: "d",
    DOC + "changelog.gz": "-",
    DOC + "copyright": "-",
    DOC + "images/": "d",
    DOC + "images/about_box.png": "-",
    DOC + "images/main_window.png": "-",
    DOC + "images/options_dialog.png": "-",
    DOC + "user-guide.md": "-",
    "./usr/share/man/": "d",
    "./usr/share/man/man1/": "d",
    "./usr/share/man/man1/zelk_ctrl.1.gz": "-",
}
MAN_SECTIONS = ["NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "FILES", "EVENT LOG", "EXIT STATUS", "WIRING",
                "EXAMPLES"]


def make_package(folder):
    return make_deb(BUILD / "CPackConfig.cmake", folder)


def gunzip_reproducible(test, path):
    """The text of a file gzipped with -n: no time stamp and no file name in its header."""
    packed = path.read_bytes()
    test.assertEqual(packed[4:8], b"\0\0\0\0", path)
    test.assertEqual(packed[3] & 0x08, 0, path)
    return gzip.decompress(packed).decode()


def deb822_paragraphs(text):
    """Debian's control-file form: paragraphs of 'Field: value' with continuation lines."""
    paragraphs = []
    for block in text.strip("\n").split("\n\n"):
        fields, name = {}, None
        for line in block.splitlines():
            if line.startswith(" "):
                fields[name] += "\n" + line[1:]
            else:
                name, value = line.split(":", 1)
                fields[name] = value.strip()
        paragraphs.append(fields)
    return paragraphs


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
        self.assertNotIn("libieee1284-3", depends, fields["Depends"])  # ppdev is driven directly
        self.assertIn("libc6", depends, fields["Depends"])
        self.assertNotIn("libfuse3-3", depends, fields["Depends"])  # the simulator is not in
        self.assertRegex(fields["Maintainer"], r"^zelk_ctrl team <[a-z.]+@[a-z0-9.-]+\.[a-z]+>$")
        self.assertIn("parallel port", fields["Description"])

    def test_exactly_the_program_its_manual_page_and_its_documents(self):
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
        text = gunzip_reproducible(self, self.unpacked / "usr/share/man/man1/zelk_ctrl.1.gz")
        self.assertEqual(text, (SOURCE / "packaging/linux/zelk_ctrl.1").read_text())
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

    def test_the_manual_page_names_only_installed_documents(self):
        text = gunzip_reproducible(self, self.unpacked / "usr/share/man/man1/zelk_ctrl.1.gz")
        named = set(re.findall(r"/usr/share/doc/[^ \n]*[a-z]", text.replace("\\-", "-")))
        self.assertIn("/usr/share/doc/zelk-ctrl/user-guide.md", named)
        for path in named:
            with self.subTest(path=path):
                self.assertTrue((self.unpacked / path.lstrip("/")).is_file())

    def test_the_user_guide_as_in_docs(self):
        self.assertEqual((self.unpacked / DOC / "user-guide.md").read_bytes(),
                         (SOURCE / "docs/user-guide.md").read_bytes())

    def test_the_copyright_file_is_machine_readable_and_carries_the_licence(self):
        header, *paragraphs = deb822_paragraphs((self.unpacked / DOC / "copyright").read_text())
        self.assertEqual(header["Format"], "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/")
        self.assertEqual(header["Upstream-Name"], "zelk_ctrl")
        files = [p for p in paragraphs if "Files" in p]
        self.assertEqual([(p["Files"], p["Copyright"], p["License"]) for p in files],
                         [("*", "2026 zelk_ctrl team", "Expat")])
        licence = [p for p in paragraphs if "Files" not in p]
        self.assertEqual(len(licence), 1)
        name, _, text = licence[0]["License"].partition("\n")
        self.assertEqual(name, "Expat")
        expected = (SOURCE / "LICENSE").read_text().split("Copyright (c) 2026 zelk_ctrl team\n\n", 1)[1]
        self.assertEqual(text.replace("\n.\n", "\n\n"), expected.rstrip("\n"))

    def test_the_changelog_is_debian_s_form_for_this_version_and_maintainer(self):
        text = gunzip_reproducible(self, self.unpacked / DOC / "changelog.gz")
        maintainer = dpkg_deb("-f", str(self.deb), "Maintainer").strip()
        # The source signs with the one maintainer address of the build.
        self.assertEqual(text, (SOURCE / "packaging/linux/changelog").read_text().replace("@ZELK_DEB_MAINTAINER@",
                                                                                           maintainer))
        lines = text.splitlines()
        self.assertRegex(lines[0], r"^zelk-ctrl \(1\.0\) unstable; urgency=medium$")
        trailer = next(line for line in lines if line.startswith(" -- "))
        self.assertRegex(trailer, r"^ -- " + re.escape(maintainer) + r"  \w{3}, \d\d \w{3} \d{4} [0-9:]{8} \+0000$")

    def test_the_program_is_hardened(self):
        program = str(self.unpacked / "usr/bin/zelk_ctrl")

        def readelf(*args):
            return subprocess.run(["readelf", "-W", *args, program], check=True, capture_output=True,
                                  text=True).stdout
        self.assertIn("DYN (Position-Independent Executable file)", readelf("-h"))  # PIE
        self.assertIn("GNU_RELRO", readelf("-l"))
        dynamic = readelf("-d")
        self.assertRegex(dynamic, r"\(FLAGS\)\s+BIND_NOW")
        self.assertRegex(dynamic, r"\(FLAGS_1\)\s+Flags: NOW PIE")
        symbols = readelf("--dyn-syms")
        self.assertIn("__stack_chk_fail", symbols)        # stack protector
        self.assertRegex(symbols, r"__\w+_chk@")          # fortified libc calls

    def test_two_makings_give_the_same_bytes(self):
        again = make_package(Path(self.scratch.name) / "second")
        self.assertEqual(again.read_bytes(), self.deb.read_bytes())


if __name__ == "__main__":
    unittest.main()
