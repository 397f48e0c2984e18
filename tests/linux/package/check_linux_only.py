"""A Linux user's path: the set-up for Linux alone names no Windows tool, and
a copy of the tree, in another folder, configures, builds and packages the
Linux program with the tests off while Python, Wine, MinGW and X are out of
reach (a PATH without them, and CMake told that Python cannot be found). The
.deb it makes has the same bytes as the one of the build under test: the
package does not depend on the folder it was built in.

Usage: check_linux_only.py BUILD_DIR   (CTest: linux_only_build)"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

from debian_package import make_package

SOURCE = Path(__file__).resolve().parents[3]
BUILD = Path(sys.argv.pop(1) if len(sys.argv) > 1 else SOURCE / "build" / "native")
# Tools a Linux-only machine need not have.
HIDDEN = re.compile(r"python|wine|mingw|xvfb|xdotool|^X$", re.IGNORECASE)
WINDOWS_ONLY_PACKAGES = re.compile(r"wine|mingw|xvfb|xdotool|x11|imagemagick|fonts-|:i386|strip-nondeterminism")


def setup_list(*args):
    return subprocess.run([str(SOURCE / "scripts/setup.sh"), "--list", *args], check=True, capture_output=True,
                          text=True).stdout.split()


def path_without_hidden_tools(folder):
    """A folder of links to every program on PATH except the hidden ones."""
    folder.mkdir()
    for directory in os.environ["PATH"].split(os.pathsep):
        if not os.path.isdir(directory):
            continue
        for entry in os.scandir(directory):
            link = folder / entry.name
            if HIDDEN.search(entry.name) or link.exists() or not os.access(entry.path, os.X_OK):
                continue
            link.symlink_to(entry.path)
    return str(folder)


def build_type():
    cache = (BUILD / "CMakeCache.txt").read_text()
    return re.search(r"^CMAKE_BUILD_TYPE:\w+=(.*)$", cache, re.MULTILINE).group(1)


class SetupForLinuxTest(unittest.TestCase):
    def test_names_what_the_native_build_needs_and_no_windows_tool(self):
        linux = setup_list("linux")
        for package in ("cmake", "g++", "dpkg-dev", "lintian", "fuse3"):
            self.assertIn(package, linux)
        self.assertEqual([p for p in linux if WINDOWS_ONLY_PACKAGES.search(p)], [])

    def test_without_argument_everything(self):
        everything = setup_list()
        self.assertLessEqual(set(setup_list("linux")), set(everything))
        for package in ("wine32:i386", "g++-mingw-w64-i686", "xvfb"):
            self.assertIn(package, everything)


class LinuxOnlyBuildTest(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory()
        self.addCleanup(self.scratch.cleanup)
        scratch = Path(self.scratch.name)
        self.env = dict(os.environ, PATH=path_without_hidden_tools(scratch / "bin"))
        self.source = scratch / "elsewhere" / "zelk"
        shutil.copytree(SOURCE, self.source,
                        ignore=lambda folder, names: {"build", ".git"} & set(names) if Path(folder) == SOURCE else ())

    def run_hidden(self, *command):
        run = subprocess.run(command, env=self.env, capture_output=True, text=True)
        self.assertEqual(run.returncode, 0, f"{' '.join(command)}\n{run.stdout}\n{run.stderr}")
        return run.stdout

    def test_configure_build_and_package_with_tests_off(self):
        for tool in ("python3", "wine", "i686-w64-mingw32-g++", "Xvfb"):
            self.assertIsNone(shutil.which(tool, path=self.env["PATH"]), tool)
        build = self.source / "build" / "native"
        self.run_hidden("cmake", "-S", str(self.source), "-B", str(build), f"-DCMAKE_BUILD_TYPE={build_type()}",
                        "-DZELK_BUILD_TESTS=OFF", "-DCMAKE_DISABLE_FIND_PACKAGE_Python3=ON")
        self.run_hidden("cmake", "--build", str(build), "-j", "2")
        cache = (build / "CMakeCache.txt").read_text()
        self.assertNotRegex(cache, r"(?m)^Python3_EXECUTABLE:")
        self.assertTrue((build / "src/linux/zelk_ctrl").is_file())
        self.assertFalse((build / "sim/ppdev").exists())  # no test tool either

        deb = make_package(build / "CPackConfig.cmake", build / "made", environment=self.env)
        reference = make_package(BUILD / "CPackConfig.cmake", Path(self.scratch.name) / "reference")
        self.assertEqual(deb.name, reference.name)
        self.assertTrue(deb.read_bytes() == reference.read_bytes(), "the .deb differs from the build under test's")


if __name__ == "__main__":
    unittest.main()
