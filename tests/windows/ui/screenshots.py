"""Takes the screenshots of the main window, the options dialog and the about
box for the documentation (docs/images/), under Xvfb and a Wine prefix with a
virtual desktop, so that Wine draws the window frames itself.

    python3 tests/windows/ui/screenshots.py [build dir]      (default: the build Wine runs here)

Not a test: it runs by hand when the windows change.
"""
import os
import subprocess
import sys
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[3]
if len(sys.argv) > 1:
    os.environ["ZELK_TEST_BUILD"] = str(Path(sys.argv[1]).resolve())
os.environ.pop("DISPLAY", None)  # a private Xvfb: nothing else on the screen

from ui_harness import MAIN_TITLE, DialogRunner, MainWindowRun, ensure_display, harness, probe_ok  # noqa: E402

os.environ.setdefault("WINEPREFIX", str(harness.BUILD / "tests" / "windows" / "ui" / "wine_screenshots"))

IMAGES = REPO / "docs" / "images"


def wine(*args):
    subprocess.run(harness.wine_command(*args), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=True, timeout=300)


def shoot(title, name):
    dump = probe_ok("dump", "--title", title)
    x, y = int(dump["window.x"]), int(dump["window.y"])
    w, h = int(dump["window.width"]), int(dump["window.height"])
    time.sleep(0.5)  # let it paint
    out = IMAGES / name
    subprocess.run(["import", "-window", "root", "-crop", f"{w}x{h}+{x}+{y}", "+repage", str(out)], check=True)
    print(out)


def main():
    ensure_display()
    wine("reg", "add", r"HKCU\Software\Wine\Explorer", "/v", "Desktop", "/d", "Default", "/f")
    wine("reg", "add", r"HKCU\Software\Wine\Explorer\Desktops", "/v", "Default", "/d", "640x480", "/f")
    # The desktop process of this prefix started before the setting: restart it.
    subprocess.run(["/usr/lib/wine/wineserver", "-k"], check=False)
    subprocess.run(["/usr/lib/wine/wineserver", "-w"], check=False)
    IMAGES.mkdir(parents=True, exist_ok=True)

    runner = DialogRunner()
    try:
        runner.show("options")
        shoot("options", "options_dialog.png")
        probe_ok("key", "--title", "options", "--keys", "Escape")
        runner.result()
        runner.show("about")
        shoot("About", "about_box.png")
        probe_ok("key", "--title", "About", "--keys", "Enter")
        runner.result()
    finally:
        runner.close()

    run = MainWindowRun()
    try:
        probe_ok("wait-window", "--title", MAIN_TITLE)
        shoot(MAIN_TITLE, "main_window.png")
    finally:
        probe_ok("close", "--title", MAIN_TITLE)
        run.wait_exit()
        run.cleanup()
    subprocess.run(["/usr/lib/wine/wineserver", "-k"], check=False)


if __name__ == "__main__":
    main()
