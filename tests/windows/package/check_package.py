"""Checks the release zip from outside: makes it with CPack from the i686
build into a scratch folder, unpacks it and reads what a user would get.

The package must hold exactly the program, the user guide (with the pictures
it shows) and the example settings file, all in one folder named like the
zip; no DLL at all (neither the port simulator nor a compiler runtime). The
program inside is checked by tests/windows/product/check_product.py, the same checks
as the build output gets, since stripping must not lose anything they need."""
import argparse
import hashlib
import re
import subprocess
import sys
import tempfile
import unittest
import zipfile
from pathlib import Path, PurePosixPath

PACKAGE = "zelk_ctrl-1.0-win32"
REQUIRED = {"zelk_ctrl.exe", "user-guide.md", "ZELK4p.ini"}


def parse_arguments():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cpack", required=True)
    parser.add_argument("--config", required=True, help="CPackConfig.cmake of the i686 build")
    parser.add_argument("--objdump", required=True)
    parser.add_argument("--product-check", required=True, help="tests/windows/product/check_product.py")
    parser.add_argument("--guide", required=True, help="docs/user-guide.md")
    parser.add_argument("--settings", required=True, help="the example ZELK4p.ini")
    return parser.parse_known_args()


def make_package(scratch):
    """Runs CPack into `scratch`, so the build's own package is left alone."""
    result = subprocess.run([ARGS.cpack, "--config", ARGS.config, "-B", str(scratch)], capture_output=True,
                            text=True)
    if result.returncode != 0:
        raise AssertionError(f"cpack failed:\n{result.stdout}\n{result.stderr}")
    return sorted(p.name for p in scratch.glob("*.zip"))


def relative_links(markdown):
    """Targets of markdown links and pictures that point at local files."""
    targets = re.findall(r"\]\(([^)\s]+)(?:\s+\"[^\"]*\")?\)", markdown)
    return sorted({t.split("#")[0] for t in targets
                   if not re.match(r"[a-z][a-z0-9+.-]*:", t, re.I) and not t.startswith("#")})


def ini_entries(text):
    """Reads an INI text the way the Windows private-profile reader does:
    [section] lines, key=value lines, blanks around names and values trimmed,
    names compared without case; lines starting with ';' are comments."""
    entries, section = {}, None
    for line in text.splitlines():
        stripped = line.strip()
        if not stripped or stripped.startswith(";"):
            continue
        if stripped.startswith("["):
            section = stripped[1:stripped.index("]")].strip().lower()
        elif "=" in stripped and section is not None:
            key, _, value = stripped.partition("=")
            entries.setdefault((section, key.strip().lower()), value.strip())
    return entries


class ReleasePackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory(prefix="zelk_package_")
        root = Path(cls.scratch.name)
        cls.zips = make_package(root / "out")
        cls.archive = root / "out" / f"{PACKAGE}.zip"
        cls.unpacked = root / "unpacked"
        cls.checksum = root / "out" / f"{PACKAGE}.zip.sha256"
        if cls.archive.exists():
            with zipfile.ZipFile(cls.archive) as archive:
                cls.entries = archive.infolist()
                cls.names = [info.filename for info in cls.entries if not info.is_dir()]
                archive.extractall(cls.unpacked)
        cls.folder = cls.unpacked / PACKAGE

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def setUp(self):
        self.assertEqual(self.zips, [f"{PACKAGE}.zip"], "the build makes exactly this one zip")

    def shipped(self):
        """The files of the package, relative to its folder."""
        for name in self.names:
            path = PurePosixPath(name)
            self.assertFalse(path.is_absolute() or ".." in path.parts, name)
            self.assertEqual(path.parts[0], PACKAGE, f"{name} lies outside the package folder")
        return {str(PurePosixPath(*PurePosixPath(n).parts[1:])) for n in self.names}

    def test_holds_the_program_the_guide_the_settings_and_the_guide_pictures_only(self):
        files = self.shipped()
        pictures = {link for link in relative_links(Path(ARGS.guide).read_text(encoding="utf-8"))
                    if link.startswith("images/")}
        self.assertEqual(files, REQUIRED | pictures)

    def test_a_checksum_file_lies_beside_the_zip(self):
        digest = hashlib.sha256(self.archive.read_bytes()).hexdigest()
        self.assertEqual(self.checksum.read_text(encoding="ascii"), f"{digest}  {PACKAGE}.zip\n")

    def test_entries_come_in_a_fixed_order_with_one_time(self):
        # What makes two builds of one commit the same bytes.
        names = [info.filename for info in self.entries]
        self.assertEqual(names, sorted(names))
        self.assertEqual(len({info.date_time for info in self.entries}), 1, [i.date_time for i in self.entries])

    def test_holds_no_library_at_all(self):
        # Neither the simulator (it must never stand in for the real port
        # library) nor libgcc/libstdc++/libwinpthread: the program is static.
        libraries = [n for n in self.names if n.lower().endswith(".dll")]
        self.assertEqual(libraries, [])
        self.assertNotIn("inpout32.dll", {PurePosixPath(n).name.lower() for n in self.names})

    def test_program_is_the_32_bit_gui_product(self):
        result = subprocess.run([sys.executable, ARGS.product_check, "--objdump", ARGS.objdump,
                                 "--exe", str(self.folder / "zelk_ctrl.exe")], capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_guide_is_the_docs_guide_with_windows_line_ends(self):
        shipped = (self.folder / "user-guide.md").read_bytes()
        source = Path(ARGS.guide).read_bytes().replace(b"\r\n", b"\n")
        self.assertNotIn(b"\n", shipped.replace(b"\r\n", b""), "a line end without carriage return")
        self.assertEqual(shipped.replace(b"\r\n", b"\n"), source)

    def test_every_local_link_of_the_guide_resolves_inside_the_package(self):
        guide = (self.folder / "user-guide.md").read_text(encoding="utf-8")
        for link in relative_links(guide):
            with self.subTest(link=link):
                self.assertTrue((self.folder / link).is_file(), f"the guide links {link}, not in the package")

    def test_settings_file_sets_the_default_address_and_explains_both_forms(self):
        raw = (self.folder / "ZELK4p.ini").read_bytes()
        self.assertEqual(raw, Path(ARGS.settings).read_bytes())
        self.assertNotIn(b"\n", raw.replace(b"\r\n", b""), "a line end without carriage return")
        text = raw.decode("ascii")
        self.assertEqual(ini_entries(text), {("zelk control", "port address"): "0x278"})
        self.assertIn("[zelk control]\r\nport address=0x278\r\n", text)
        comments = [line for line in text.splitlines() if line.startswith(";")]
        self.assertTrue(any("decimal" in line for line in comments), "no comment on the decimal form")
        self.assertTrue(any("0x" in line for line in comments), "no comment on the 0x form")


if __name__ == "__main__":
    ARGS, rest = parse_arguments()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
