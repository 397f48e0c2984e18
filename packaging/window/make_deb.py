#!/usr/bin/env python3
"""Makes the Debian package zelk-ctrl-window: the Windows program with the
Wine port library, the launcher, its manual page, the desktop entry and
icons (see cmake/window-packaging.cmake, which calls it).

    make_deb.py --stage DIR --output FILE.deb --version V --arch i386
                --maintainer "Name <address>" --program zelk_ctrl.exe
                --library inpout32.dll.so --keeper zelk-port-keeper --placeholder inpout32.dll

The other files come from this folder and res/zelk_ctrl.ico. Reproducible:
every file's time is SOURCE_DATE_EPOCH (from the environment; the caller
takes it from the last commit), owners are root, and dpkg-deb packs them
in name order.
"""
import argparse
import gzip
import hashlib
import os
import shutil
import subprocess
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
REPO = HERE.parents[1]
sys.path.insert(0, str(HERE))
import ico_to_png  # noqa: E402

PACKAGE = "zelk-ctrl-window"
LIBDIR = Path("usr/lib") / PACKAGE
ICON_SIZES = (16, 32, 48, 64, 128, 256)
DESCRIPTION = """press the buttons of a ZELK device, window mode included, under Wine
 zelk_ctrl-window runs the Windows program zelk_ctrl.exe under 32-bit Wine on
 a real parallel port: the window with the buttons P1 to P4 and its options,
 or profile mode (-p N) for scripts. The program's port library inpout32.dll
 is a Wine library here; a small keeper process outside Wine owns the port
 (through the kernel's ppdev device) and releases a pressed button however
 the program ends. For profile mode alone the native zelk-ctrl package
 needs no Wine."""


def gzip_bytes(data):
    return gzip.compress(data, compresslevel=9, mtime=0)


def stage_files(args, root):
    """{path in the package: (bytes, mode)}"""
    icons = root.parent / "icons"
    ico_to_png.main(REPO / "res" / "zelk_ctrl.ico", icons, *ICON_SIZES)
    doc = Path("usr/share/doc") / PACKAGE
    files = {
        Path("usr/bin/zelk_ctrl-window"): ((HERE / "zelk_ctrl-window").read_bytes(), 0o755),
        LIBDIR / "zelk_ctrl.exe": (Path(args.program).read_bytes(), 0o644),
        LIBDIR / "inpout32.dll": (Path(args.placeholder).read_bytes(), 0o644),
        LIBDIR / "wine" / "inpout32.dll.so": (Path(args.library), 0o644),  # stripped below
        LIBDIR / "wine" / "zelk-port-keeper": (Path(args.keeper), 0o755),
        Path("usr/share/man/man1/zelk_ctrl-window.1.gz"): (gzip_bytes((HERE / "zelk_ctrl-window.1").read_bytes()),
                                                           0o644),
        Path("usr/share/applications") / f"{PACKAGE}.desktop": ((HERE / f"{PACKAGE}.desktop").read_bytes(), 0o644),
        Path("usr/share/lintian/overrides") / PACKAGE: ((HERE / "lintian-overrides").read_bytes(), 0o644),
        doc / "copyright": ((HERE / "copyright").read_bytes(), 0o644),
        doc / "changelog.gz": (gzip_bytes((HERE / "changelog").read_bytes()), 0o644),
    }
    for size in ICON_SIZES:
        files[Path(f"usr/share/icons/hicolor/{size}x{size}/apps/{PACKAGE}.png")] = (
            (icons / f"{size}x{size}.png").read_bytes(), 0o644)
    return files


def write_tree(files, root):
    for path, (data, mode) in files.items():
        target = root / path
        target.parent.mkdir(parents=True, exist_ok=True)
        if isinstance(data, Path):
            # Only what runs: no symbols, no notes of the build.
            subprocess.run(["strip", "--strip-unneeded", "--remove-section=.comment", "--remove-section=.note",
                            "-o", str(target), str(data)], check=True)
        else:
            target.write_bytes(data)
        target.chmod(mode)


def depends(root, arch):
    """The shared libraries' packages (dpkg-shlibdeps, for the package's
    architecture), then Wine, which loads the library, and the fonts the
    launcher gives its prefix (Wine's own, and Liberation Serif for Times
    New Roman), as the tests' prefix has them."""
    work = root.parent / "shlibdeps"
    (work / "debian").mkdir(parents=True, exist_ok=True)
    (work / "debian" / "control").write_text(f"Source: zelk-ctrl\n\nPackage: {PACKAGE}\nArchitecture: {arch}\n")
    env = dict(os.environ, DEB_HOST_ARCH=arch)
    result = subprocess.run(["dpkg-shlibdeps", "-O", "-e", str(root / LIBDIR / "wine" / "inpout32.dll.so"),
                             "-e", str(root / LIBDIR / "wine" / "zelk-port-keeper")],
                            cwd=work, env=env, capture_output=True, text=True, check=True)
    libraries = result.stdout.strip().partition("shlibs:Depends=")[2]
    return f"{libraries}, wine (>= 8.0~), wine32 (>= 8.0~), fonts-wine, fonts-liberation"


def control(args, root):
    size_kib = sum((p.stat().st_size + 1023) // 1024 for p in root.rglob("*") if p.is_file())
    return (f"Package: {PACKAGE}\nVersion: {args.version}\nArchitecture: {args.arch}\n"
            f"Maintainer: {args.maintainer}\nInstalled-Size: {size_kib}\n"
            f"Depends: {depends(root, args.arch)}\nSection: utils\nPriority: optional\n"
            f"Description: {DESCRIPTION}\n")


def md5sums(root):
    lines = []
    for path in sorted(p for p in root.rglob("*") if p.is_file() and "DEBIAN" not in p.parts):
        lines.append(f"{hashlib.md5(path.read_bytes()).hexdigest()}  {path.relative_to(root)}\n")
    return "".join(lines)


def main():
    parser = argparse.ArgumentParser()
    for option in ("stage", "output", "version", "arch", "maintainer", "program", "library", "keeper",
                   "placeholder"):
        parser.add_argument(f"--{option}", required=True)
    args = parser.parse_args()
    epoch = int(os.environ.get("SOURCE_DATE_EPOCH", "1765843200"))

    stage = Path(args.stage)
    shutil.rmtree(stage, ignore_errors=True)
    root = stage / "root"
    root.mkdir(parents=True)
    write_tree(stage_files(args, root), root)
    (root / "DEBIAN").mkdir()
    (root / "DEBIAN" / "md5sums").write_text(md5sums(root))
    (root / "DEBIAN" / "control").write_text(control(args, root))
    for path in [root, *root.rglob("*")]:
        if path.is_dir():
            path.chmod(0o755)
        os.utime(path, (epoch, epoch), follow_symlinks=False)
    Path(args.output).unlink(missing_ok=True)
    subprocess.run(["dpkg-deb", "--root-owner-group", "-Zxz", "--build", str(root), args.output], check=True,
                   env=dict(os.environ, SOURCE_DATE_EPOCH=str(epoch)), stdout=subprocess.DEVNULL)


if __name__ == "__main__":
    main()
