"""Where the port library may come from, on Windows 7 with and without its
loader update: the product's port_library.cpp in library_search_probe, whose
loader is injected (SetDefaultDllDirectories present or missing), loads
inpout32.dll from a folder of its own while another inpout32.dll lies in the
current directory.

Without the update the program falls back to SetDllDirectoryA(""), which on
Windows takes the current directory out of the search. Wine keeps searching
it after that call (a library only in the current directory is loaded there),
so the fallback is checked by the call it makes, not by where a planted
library would come from."""
import shutil
import tempfile
import unittest
from pathlib import Path

import harness
from harness import LIBRARY_SEARCH_PROBE, SIMULATOR

LOAD_LIBRARY_SEARCH_DEFAULT_DIRS = 0x1000


def probe(mode, beside_program):
    """Runs the probe from bin/ in the working directory work/, which holds an
    inpout32.dll; returns its printed fields and the two library paths."""
    root = Path(tempfile.mkdtemp(prefix="zelk_search_"))
    try:
        bindir, workdir = root / "bin", root / "work"
        bindir.mkdir()
        workdir.mkdir()
        exe = bindir / "library_search_probe.exe"
        shutil.copy2(LIBRARY_SEARCH_PROBE, exe)
        if beside_program:
            shutil.copy2(SIMULATOR, bindir / "inpout32.dll")
        shutil.copy2(SIMULATOR, workdir / "inpout32.dll")
        code, out, err = harness.run_captured(harness.wine_command(exe, mode), cwd=workdir,
                                              timeout=harness.RUN_TIMEOUT)
        fields = dict(line.split("=", 1) for line in out.decode().splitlines() if "=" in line)
        return code, fields, err, harness.windows_path(bindir / "inpout32.dll").lower()
    finally:
        shutil.rmtree(root, ignore_errors=True)


@harness.require_tools(LIBRARY_SEARCH_PROBE, SIMULATOR)
class LibrarySearchTest(unittest.TestCase):
    def test_default_dirs_when_the_loader_has_them(self):
        code, fields, err, beside = probe("present", beside_program=True)
        self.assertEqual(code, 0, err)
        self.assertEqual(fields["set_default_dll_directories"], hex(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS), fields)
        self.assertEqual(fields["set_dll_directory"], "not called", fields)
        self.assertEqual(fields["loaded"].lower(), beside, fields)

    def test_without_the_update_it_falls_back_to_an_empty_dll_directory(self):
        code, fields, err, beside = probe("missing", beside_program=True)
        self.assertEqual(code, 0, err)
        self.assertEqual(fields["set_default_dll_directories"], "not called", fields)
        self.assertEqual(fields["set_dll_directory"], "", fields)  # "": the current directory left out
        self.assertEqual(fields["loaded"].lower(), beside, fields)


if __name__ == "__main__":
    unittest.main()
