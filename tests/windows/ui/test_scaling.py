"""Sizes and fonts of the options dialog and the about box follow their
design resolution (120 pixels per inch) scaled to the screen's, checked at
Wine's default 96 and, in a prefix of its own, at 144 pixels per inch."""
import os
import subprocess
import unittest
from pathlib import Path

from ui_harness import MAIN_TITLE, DialogRunner, MainWindowRun, child_with_text, harness, muldiv, probe_ok

DESIGN_PPI = 120

# name: (left, top, width, height, font height, font name) at the design resolution
OPTIONS = {
    "client": (227, 80),
    "_button_pressed_interval": (152, 12, 43, 24, -13, "MS Sans Serif"),
    "__button_pressed_interval_label": (8, 16, 135, 16, -13, "MS Sans Serif"),
    "__ms_label": (200, 16, 18, 16, -13, "MS Sans Serif"),
    "_ok": (12, 48, 75, 25, -13, "MS Sans Serif"),
    "_cancel": (140, 48, 75, 25, -13, "MS Sans Serif"),
}
ABOUT = {
    "client": (207, 123),
    "_0": (66, 88, 75, 25, -13, "MS Sans Serif"),
    "_1": (8, 8, 191, 22, -20, "Times New Roman"),
    "_2": (89, 32, 30, 16, -13, "MS Sans Serif"),
    "_3": (8, 56, 121, 16, -13, "MS Sans Serif"),
}


class ScalingCheck:
    ppi = None  # the screen resolution the prefix gives

    def test_forms_scale_from_their_design_resolution(self):
        runner = DialogRunner()
        self.addCleanup(runner.close)
        for form, table in (("options", OPTIONS), ("about", ABOUT)):
            geometry = runner.geometry(form)
            self.assertEqual(geometry["ppi"], self.ppi)
            scale = lambda v: muldiv(v, self.ppi, DESIGN_PPI)  # noqa: E731
            self.assertEqual(geometry["client"], tuple(scale(v) for v in table["client"]), form)
            controls = {k: v for k, v in table.items() if k != "client"}
            for name, (left, top, width, height, font_height, font) in controls.items():
                with self.subTest(form=form, control=name):
                    c = geometry["controls"][name]
                    got = tuple(int(c[k]) for k in ("x", "y", "width", "height", "font_height"))
                    self.assertEqual(got, tuple(scale(v) for v in (left, top, width, height, font_height)))
                    self.assertEqual(c["font"], font)
                    self.assertEqual(c["visible"], "1")

    def test_main_window_scales_from_96(self):
        run = MainWindowRun()
        self.addCleanup(run.cleanup)
        dump = probe_ok("dump", "--title", MAIN_TITLE)
        scale = lambda v: muldiv(v, self.ppi, 96)  # noqa: E731
        self.assertEqual((int(dump["client.width"]), int(dump["client.height"])), (scale(124), scale(46)))
        for n, left in zip(range(1, 5), (12, 38, 64, 90)):
            p = child_with_text(dump, f"P{n}")
            self.assertEqual(tuple(int(p[k]) for k in ("x", "y", "width", "height")),
                             (scale(left), scale(12), scale(21), scale(21)), f"P{n}")
        probe_ok("close", "--title", MAIN_TITLE)
        self.assertEqual(run.wait_exit(), 0)

    def test_credit_line_fits_its_label(self):
        runner = DialogRunner()
        self.addCleanup(runner.close)
        credit = runner.geometry("about")["controls"]["_3"]
        self.assertTrue(credit["text"])
        self.assertLessEqual(int(credit["extent"]), int(credit["width"]), credit)


class At96(ScalingCheck, unittest.TestCase):
    ppi = 96


class At144(ScalingCheck, unittest.TestCase):
    """A prefix of its own whose registry says 144 pixels per inch."""
    ppi = 144

    @classmethod
    def setUpClass(cls):
        cls.saved_prefix = os.environ.get("WINEPREFIX")
        prefix = Path(os.environ.get("ZELK_TEST_UI_PREFIX_144", harness.BUILD / "tests" / "windows" / "ui" / "wine144"))
        os.environ["WINEPREFIX"] = str(prefix)
        harness.ensure_display()
        for key in (r"HKCU\Control Panel\Desktop", r"HKCC\Software\Fonts"):
            subprocess.run(harness.wine_command("reg", "add", key, "/v", "LogPixels", "/t", "REG_DWORD",
                                                "/d", "144", "/f"),
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           check=True, timeout=300)

    @classmethod
    def tearDownClass(cls):
        # This prefix's Wine processes were started by this test: end them.
        subprocess.run(["/usr/lib/wine/wineserver", "-k"], stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
        if cls.saved_prefix is None:
            os.environ.pop("WINEPREFIX", None)
        else:
            os.environ["WINEPREFIX"] = cls.saved_prefix


if __name__ == "__main__":
    unittest.main()
