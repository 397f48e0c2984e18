"""Checks the shipped 32-bit zelk_ctrl.exe from outside: a GUI-subsystem i386
program that imports only system libraries present since Windows 7, carries
its manifest and its 1.0 version resource, kept the button check that must
stop a wrong press, and carries nothing of the machine it was built on (no
symbols, no debug sections, no time stamp, no build folder)."""
import argparse
import re
import struct
import subprocess
import sys
import unittest

# Libraries every Windows 7 and later has; no MinGW runtime DLLs.
SYSTEM_LIBRARIES = {"kernel32.dll", "user32.dll", "gdi32.dll", "msvcrt.dll", "advapi32.dll",
                    "comctl32.dll", "shell32.dll", "ole32.dll"}
# Functions that Windows 7 without updates lacks; the program must look them
# up at run time instead of importing them.
NEWER_THAN_WINDOWS_7 = {"SetDefaultDllDirectories", "AddDllDirectory", "RemoveDllDirectory",
                        "GetSystemTimePreciseAsFileTime", "GetDpiForWindow", "GetDpiForSystem",
                        "SetProcessDpiAwarenessContext", "SetThreadDpiAwarenessContext",
                        "GetSystemMetricsForDpi", "AdjustWindowRectExForDpi"}


def parse_arguments():
    parser = argparse.ArgumentParser()
    parser.add_argument("--objdump", required=True)
    parser.add_argument("--exe", required=True)
    parser.add_argument("--build-folders", nargs="*", default=[],
                        help="folders of the build machine that must not appear in the program")
    arguments, rest = parser.parse_known_args()
    return arguments, rest


class ShippedProgram(unittest.TestCase):
    def setUp(self):
        self.headers = subprocess.run([ARGS.objdump, "-p", ARGS.exe], check=True, capture_output=True,
                                      text=True).stdout
        with open(ARGS.exe, "rb") as exe:
            self.image = exe.read()

    def imports(self):
        libraries, functions = set(), set()
        for line in self.headers.splitlines():
            library = re.match(r"\s*DLL Name: (\S+)", line)
            if library:
                libraries.add(library.group(1).lower())
            function = re.match(r"\s*[0-9a-f]+\s+\d+\s+(\w+)$", line)
            if function:
                functions.add(function.group(1))
        return libraries, functions

    def test_is_a_32_bit_gui_program(self):
        self.assertIn("file format pei-i386", self.headers)
        self.assertRegex(self.headers, r"Subsystem\s+00000002\s+\(Windows GUI\)")

    def test_imports_only_system_libraries_of_windows_7(self):
        libraries, functions = self.imports()
        self.assertTrue(libraries, "no import table found")
        self.assertLessEqual(libraries, SYSTEM_LIBRARIES)
        self.assertFalse(functions & NEWER_THAN_WINDOWS_7)

    def test_carries_manifest_with_dpi_awareness(self):
        self.assertIn(b"<assembly", self.image)
        self.assertRegex(self.image, rb"<dpiAware[^>]*>true</dpiAware>")

    def test_carries_version_1_0(self):
        def utf16(text):
            return text.encode("utf-16-le")
        self.assertIn(utf16("VS_VERSION_INFO"), self.image)
        self.assertRegex(self.image, re.escape(utf16("ProductVersion")) + rb"(\x00\x00)+" + re.escape(utf16("1.0")))

    def test_keeps_the_button_check_in_the_shipped_build(self):
        self.assertIn(b"button >= 1 && button <=8", self.image)

    def coff_header(self):
        """Time stamp, symbol table offset and symbol count of the PE file header."""
        pe = struct.unpack_from("<I", self.image, 0x3C)[0]
        self.assertEqual(self.image[pe:pe + 4], b"PE\0\0")
        return struct.unpack_from("<III", self.image, pe + 8)

    def test_carries_no_symbols_and_no_debug_sections(self):
        _, symbol_table, symbols = self.coff_header()
        self.assertEqual((symbol_table, symbols), (0, 0))
        sections = subprocess.run([ARGS.objdump, "-h", ARGS.exe], check=True, capture_output=True,
                                  text=True).stdout
        self.assertNotRegex(sections, r"\s\.debug")

    def test_carries_no_time_stamp(self):
        time_stamp, _, _ = self.coff_header()
        self.assertEqual(time_stamp, 0)

    def test_names_no_folder_of_the_build_machine(self):
        # The kept assertion names its source file, relative to the tree.
        self.assertIn(b"src/core/press_sequence.cpp", self.image)
        for folder in ARGS.build_folders:
            with self.subTest(folder=folder):
                self.assertNotIn(folder.encode(), self.image)
                self.assertNotIn(folder.replace("/", "\\").encode(), self.image)


if __name__ == "__main__":
    ARGS, rest = parse_arguments()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
