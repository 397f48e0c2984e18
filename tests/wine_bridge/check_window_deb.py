"""The window package zelk-ctrl-window, made by the native build's
window_package target and read back: its files and modes, its fields and
dependencies, its udev rule, lintian's verdict, a second making that gives
the same bytes, and the target made alone in a fresh build folder.

    python3 tests/wine_bridge/check_window_deb.py build/native -v
"""
import configparser
import hashlib
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "packaging" / "window"))
import ico_to_png  # noqa: E402  (the .ico's own pictures)
import png_pixels  # noqa: E402

BUILD = Path(sys.argv.pop(1) if len(sys.argv) > 1 and not sys.argv[1].startswith("-") else "build/native").resolve()
DEB = BUILD / "zelk-ctrl-window_1.0_i386.deb"
PRODUCT = BUILD.parent / "i686" / "src" / "windows" / "zelk_ctrl.exe"
LIB = "./usr/lib/zelk-ctrl-window"
ICON_SIZES = (16, 32, 48, 64, 128, 256)
ICONS = [f"./usr/share/icons/hicolor/{s}x{s}/apps/zelk-ctrl-window.png" for s in ICON_SIZES]
REPO = Path(__file__).resolve().parents[2]
ICO = REPO / "res" / "zelk_ctrl.ico"
# The Linux program's chip rule, shipped under the package's own name.
UDEV_RULE = REPO / "packaging" / "linux" / "60-zelk-ctrl.rules"
WINDOW_RULE = "./usr/lib/udev/rules.d/60-zelk-ctrl-window.rules"
# What Wine names the program's windows' class (WM_CLASS), read with xprop
# under Xvfb; test_launcher.py checks it against a running window.
WM_CLASS = "zelk_ctrl.exe"
FILES = {
    "./usr/bin/zelk_ctrl-window": "-rwxr-xr-x",
    f"{LIB}/zelk_ctrl.exe": "-rw-r--r--",
    f"{LIB}/inpout32.dll": "-rw-r--r--",
    f"{LIB}/wine/inpout32.dll.so": "-rw-r--r--",
    f"{LIB}/wine/zelk-port-keeper": "-rwxr-xr-x",
    "./usr/share/man/man1/zelk_ctrl-window.1.gz": "-rw-r--r--",
    "./usr/share/applications/zelk-ctrl-window.desktop": "-rw-r--r--",
    "./usr/share/lintian/overrides/zelk-ctrl-window": "-rw-r--r--",
    "./usr/share/doc/zelk-ctrl-window/copyright": "-rw-r--r--",
    "./usr/share/doc/zelk-ctrl-window/changelog.gz": "-rw-r--r--",
    WINDOW_RULE: "-rw-r--r--",
    **{icon: "-rw-r--r--" for icon in ICONS},
}


def make_package():
    subprocess.run(["cmake", "--build", str(BUILD), "--target", "window_package"], check=True,
                   stdout=subprocess.DEVNULL)
    return DEB.read_bytes()


def run(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


class WindowPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not PRODUCT.exists():
            raise SystemExit(f"check_window_deb: the product is not built: {PRODUCT} (scripts/build.sh i686)")
        cls.deb = make_package()
        cls.unpacked = BUILD / "package" / "window-check"
        shutil.rmtree(cls.unpacked, ignore_errors=True)
        run("dpkg-deb", "-x", str(DEB), str(cls.unpacked))

    def test_files_and_modes(self):
        listing = {}
        for line in run("dpkg-deb", "-c", str(DEB)).splitlines():
            fields = line.split()
            if not fields[0].startswith("d"):
                listing[fields[5]] = fields[0]
            self.assertEqual(fields[1], "root/root", line)
        self.assertEqual(listing, FILES)

    def test_fields_and_dependencies(self):
        fields = dict(line.split(": ", 1) for line in run("dpkg-deb", "-f", str(DEB)).splitlines()
                      if ": " in line and not line.startswith(" "))
        self.assertEqual((fields["Package"], fields["Version"], fields["Architecture"]),
                         ("zelk-ctrl-window", "1.0", "i386"))
        depends = [d.split()[0] for d in fields["Depends"].split(", ")]
        # The fonts: the launcher copies Wine's into its prefix and names
        # Liberation Serif for Times New Roman. libftdi1-2 and libusb: the
        # keeper drives a USB chip named in the settings.
        for needed in ("wine", "wine32", "libc6", "fonts-wine", "fonts-liberation", "libftdi1-2", "libusb-1.0-0"):
            self.assertIn(needed, depends)

    def test_the_program_is_the_product_and_the_library_a_32_bit_wine_library(self):
        self.assertEqual((self.unpacked / LIB / "zelk_ctrl.exe").read_bytes(), PRODUCT.read_bytes())
        library = self.unpacked / LIB / "wine" / "inpout32.dll.so"
        header = run("readelf", "-h", str(library))
        self.assertIn("ELF32", header)
        self.assertIn("Intel 80386", header)
        self.assertNotIn("libieee1284", run("readelf", "-d", str(library)))  # ppdev directly
        # The keeper, which the library starts, is a 32-bit program of the same package.
        keeper = run("readelf", "-h", str(self.unpacked / LIB / "wine" / "zelk-port-keeper"))
        self.assertIn("ELF32", keeper)
        self.assertIn("DYN", keeper)  # position-independent, like the rest of Debian
        # Every symbol defined and seen from outside, weak and unique ones too.
        exported = {line.split()[-1] for line in run("readelf", "--dyn-syms", "-W", str(library)).splitlines()
                    if any(f" {bind} " in line for bind in ("GLOBAL", "WEAK", "UNIQUE")) and " UND " not in line}
        # Only Wine's module header shows; the entry points are in the export
        # table behind it, no C++ internals leak.
        self.assertEqual(exported, {"__wine_spec_nt_header", "_end"})
        for name in (b"inpout32.dll\0", b"Inp32\0", b"Out32\0"):
            self.assertIn(name, library.read_bytes())
        self.assertNotIn(str(BUILD.parent.parent).encode(), library.read_bytes())

    def test_desktop_entry_starts_window_mode(self):
        path = self.unpacked / "usr/share/applications/zelk-ctrl-window.desktop"
        entry = configparser.ConfigParser(interpolation=None, strict=True)
        entry.optionxform = str
        entry.read(path)
        fields = dict(entry["Desktop Entry"])
        # In the home folder, which the user guide names: a Path= would have
        # to name it for every user, and desktops expand no "~" there.
        self.assertEqual(fields["Exec"], "env ZELK_CTRL_WINDOW_IN_HOME=1 zelk_ctrl-window")
        self.assertNotIn("Path", fields)
        self.assertEqual(fields["StartupWMClass"], WM_CLASS)
        self.assertEqual((fields["Icon"], fields["Terminal"], fields["Type"]), ("zelk-ctrl-window", "false",
                                                                                "Application"))
        self.assertIn("Utility", fields["Categories"].split(";"))
        result = subprocess.run(["desktop-file-validate", str(path)], capture_output=True, text=True)
        self.assertEqual((result.returncode, result.stdout + result.stderr), (0, ""))
        for icon, size in zip(ICONS, ICON_SIZES):
            self.assertIn(f"PNG image data, {size} x {size}", run("file", str(self.unpacked / icon)))

    def test_icons_are_drawn_for_their_sizes(self):
        own = ico_to_png.pictures(ICO.read_bytes())
        big = own[32]
        icons = {size: png_pixels.read(self.unpacked / icon) for icon, size in zip(ICONS, ICON_SIZES)}
        for size, rows in icons.items():
            with self.subTest(size=size):
                self.assertEqual((len(rows), len(rows[0])), (size, size))
                if size in own:  # the .ico's pictures, drawn pixel by pixel, as they are
                    self.assertTrue(rows == own[size], f"{size} px: not the .ico's {size} px picture")
                    continue
                # Not a smaller picture with its pixels made into blocks.
                for smaller in (s for s in ICON_SIZES if s < size and size % s == 0):
                    factor = size // smaller
                    blocky = all(rows[y][x] == rows[y - y % factor][x - x % factor]
                                 for y in range(size) for x in range(size))
                    self.assertFalse(blocky, f"{size} px: the {smaller} px picture scaled x{factor}")
                # The same picture: at the middle of each of the 32 px picture's
                # pixels, its colour, but for the edges of the shapes.
                same = sum(big[y][x] == rows[int((y + 0.5) * size / 32)][int((x + 0.5) * size / 32)]
                           for y in range(32) for x in range(32))
                self.assertGreater(same / 32 ** 2, 0.85, f"{size} px: the 32 px picture's colours at "
                                                         f"{same} of 1024 places only")
                # Smoothed edges, as drawn at the size.
                self.assertTrue(any(0 < a < 255 for row in rows for *_, a in row), f"{size} px: hard edges only")

    def test_the_chips_open_to_the_user_as_for_the_linux_program(self):
        # The keeper drives a USB chip named in the settings: the same rule
        # as the Linux package's, by a name of its own (either package
        # installs alone, or both).
        self.assertEqual((self.unpacked / WINDOW_RULE).read_bytes(), UDEV_RULE.read_bytes())
        self.assertNotEqual(Path(WINDOW_RULE).name, UDEV_RULE.name)

    def test_the_target_builds_alone_in_a_fresh_build_folder(self):
        with tempfile.TemporaryDirectory(prefix="zelk_window_fresh_", dir=BUILD.parent) as fresh:
            configure = subprocess.run(["cmake", "-S", str(REPO), "-B", fresh, "-DCMAKE_BUILD_TYPE=Release",
                                        "-DZELK_BUILD_TESTS=OFF", f"-DZELK_WINDOW_PROGRAM={PRODUCT}"],
                                       capture_output=True, text=True)
            self.assertEqual(configure.returncode, 0, configure.stdout + configure.stderr)
            made = subprocess.run(["cmake", "--build", fresh, "--target", "window_package", "-j2"],
                                  capture_output=True, text=True)
            self.assertEqual(made.returncode, 0, made.stdout[-3000:] + made.stderr[-3000:])
            listing = run("dpkg-deb", "-c", str(Path(fresh) / DEB.name))
            self.assertEqual({line.split()[5] for line in listing.splitlines() if not line.startswith("d")},
                             set(FILES))

    def test_lintian_finds_nothing(self):
        # Informational and pedantic tags too; standard error only holds
        # lintian's remark about running as root.
        result = subprocess.run(["lintian", "-I", "--pedantic", "--tag-display-limit", "0", str(DEB)],
                                capture_output=True, text=True)
        self.assertEqual((result.returncode, result.stdout), (0, ""), result.stderr)

    def test_made_again_it_is_the_same_bytes(self):
        self.assertEqual(hashlib.sha256(make_package()).hexdigest(), hashlib.sha256(self.deb).hexdigest())


if __name__ == "__main__":
    unittest.main()
