"""Builds the release twice from scratch, from two copies of the source tree
in different folders, and checks that what ships comes out the same bytes,
with neither folder named inside: the program, the release zip and its
checksum file, and the USB port library, its zip and checksum file. Both
zips are made in the same two trees, each built once (targets package and
usb_package).

The copies hold the files git tracks (as they are in the working tree, so
uncommitted changes count too); the zip's times come from the last commit,
as in any release build."""
import argparse
import filecmp
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

PACKAGE = "zelk_ctrl-1.0-win32"
USB_PACKAGE = "zelk_ctrl-1.0-usb-inpout32"


def parse_arguments():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True, help="the source tree (a git checkout)")
    parser.add_argument("--cmake", default="cmake")
    return parser.parse_known_args()


def copy_tree(source, target):
    files = subprocess.run(["git", "-C", str(source), "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
                           check=True, capture_output=True).stdout.split(b"\0")
    for name in filter(None, files):
        path = source / os.fsdecode(name)
        if path.is_file():
            (target / os.fsdecode(name)).parent.mkdir(parents=True, exist_ok=True)
            shutil.copy2(path, target / os.fsdecode(name))


def build_release(tree, epoch):
    build = tree / "build"
    env = dict(os.environ, SOURCE_DATE_EPOCH=epoch)
    for command in ([ARGS.cmake, "-S", str(tree), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
                     f"-DCMAKE_TOOLCHAIN_FILE={tree / 'cmake' / 'mingw-i686.cmake'}", "-DZELK_BUILD_TESTS=OFF"],
                    [ARGS.cmake, "--build", str(build), "-j", str(os.cpu_count() or 2), "--target", "package",
                     "usb_package"]):
        result = subprocess.run(command, env=env, capture_output=True, text=True)
        if result.returncode != 0:
            raise AssertionError(f"{' '.join(command)} failed:\n{result.stdout[-3000:]}\n{result.stderr[-3000:]}")
    return build


class Reproducible(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        source = Path(ARGS.source).resolve()
        epoch = os.environ.get("SOURCE_DATE_EPOCH") or subprocess.run(
            ["git", "-C", str(source), "log", "-1", "--format=%ct"], check=True, capture_output=True,
            text=True).stdout.strip()
        cls.scratch = tempfile.TemporaryDirectory(prefix="zelk_reproducible_")
        root = Path(cls.scratch.name)
        # Different names and depths, so any path that leaks changes the bytes.
        cls.trees = [root / "first", root / "second" / "elsewhere" / "zelk"]
        # Both copies first: a file edited while the first tree builds must
        # not make the second differ.
        for tree in cls.trees:
            tree.mkdir(parents=True)
            copy_tree(source, tree)
        cls.builds = [build_release(tree, epoch) for tree in cls.trees]

    @classmethod
    def tearDownClass(cls):
        if os.environ.get("ZELK_TEST_KEEP") == "1":  # keep both trees for a post-mortem
            print(f"kept {cls.scratch.name}", file=sys.stderr)
        else:
            cls.scratch.cleanup()

    def assertSameBytes(self, relative):
        first, second = (build / relative for build in self.builds)
        self.assertTrue(first.is_file() and second.is_file(), relative)
        self.assertTrue(filecmp.cmp(first, second, shallow=False), f"{relative} differs between the two builds")
        return first.read_bytes()

    def assertSameBytesNamingNoTree(self, relative):
        """A built binary: the same bytes, with neither tree's folder inside."""
        built = self.assertSameBytes(relative)
        for tree in self.trees:
            self.assertNotIn(str(tree).encode(), built)

    def assertSameZip(self, package):
        """A zip and its checksum file: the same bytes."""
        self.assertSameBytes(f"{package}.zip")
        self.assertSameBytes(f"{package}.zip.sha256")

    def test_the_program_is_the_same_bytes(self):
        self.assertSameBytesNamingNoTree("src/windows/zelk_ctrl.exe")

    def test_the_zip_and_its_checksum_are_the_same_bytes(self):
        self.assertSameZip(PACKAGE)

    def test_the_usb_library_is_the_same_bytes(self):
        self.assertSameBytesNamingNoTree("usb_inpout32/inpout32.dll")

    def test_the_usb_zip_and_its_checksum_are_the_same_bytes(self):
        self.assertSameZip(USB_PACKAGE)


if __name__ == "__main__":
    ARGS, rest = parse_arguments()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
