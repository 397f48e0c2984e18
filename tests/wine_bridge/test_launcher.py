"""zelk_ctrl-window itself, with a stand-in Wine loader (a script that notes
how it was called): the command line, the current folder, the prefix, the
library override and path, the exit status, and the messages when Wine is
missing or cannot start. Needs neither root nor Wine.

    python3 tests/wine_bridge/test_launcher.py -v
"""
import os
import subprocess
import tempfile
import unittest
from pathlib import Path

LAUNCHER = Path(os.environ.get("ZELK_BRIDGE_LAUNCHER",
                               Path(__file__).resolve().parents[2] / "packaging" / "window" / "zelk_ctrl-window"))

# Notes its arguments, folder and Wine variables; "wineboot -i" makes the
# prefix's system.reg, as Wine does; exits with STAND_IN_STATUS.
STAND_IN = """#!/bin/sh
[ "$1" = --version ] && { [ -n "${STAND_IN_BROKEN:-}" ] && exit 1; echo wine-8.0; exit 0; }
{
  echo call; for a in "$@"; do echo "arg=$a"; done
  echo "cwd=$(pwd)"
  echo "WINEPREFIX=${WINEPREFIX:-}"
  echo "WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-}"
  echo "WINEDLLPATH=${WINEDLLPATH:-}"
} >> "$STAND_IN_NOTES"
[ "$1" = wineboot ] && touch "$WINEPREFIX/system.reg"
exit "${STAND_IN_STATUS:-0}"
"""


class Launcher(unittest.TestCase):
    def setUp(self):
        self.root = Path(tempfile.mkdtemp(prefix="zelk_launcher_"))
        self.libdir = self.root / "lib"
        self.libdir.mkdir()
        (self.libdir / "zelk_ctrl.exe").write_bytes(b"MZ")
        self.loader = self.root / "wine-bin" / "wine"
        self.loader.parent.mkdir()
        self.loader.write_text(STAND_IN)
        self.loader.chmod(0o755)
        self.notes = self.root / "notes.txt"
        self.workdir = self.root / "caller's folder"
        self.workdir.mkdir()
        self.home = self.root / "home"
        self.home.mkdir()

    def tearDown(self):
        subprocess.run(["rm", "-rf", str(self.root)], check=False)

    def launch(self, *args, path=None, **env):
        environment = {"PATH": path or f"{self.loader.parent}:/usr/bin:/bin", "HOME": str(self.home),
                       "ZELK_CTRL_WINDOW_LIBDIR": str(self.libdir), "ZELK_CTRL_WINDOW_WINE": str(self.loader),
                       "STAND_IN_NOTES": str(self.notes), **env}
        return subprocess.run([str(LAUNCHER), *args], cwd=self.workdir, env=environment, capture_output=True,
                              text=True, timeout=30)

    def calls(self):
        """[(arguments, {variable: value})] of the stand-in's calls."""
        calls = []
        for line in self.notes.read_text().splitlines():
            key, _, value = line.partition("=")
            if key == "call":
                calls.append(([], {}))
            elif key == "arg":
                calls[-1][0].append(value)
            else:
                calls[-1][1][key] = value
        return calls

    def test_runs_the_program_in_the_callers_folder_with_its_command_line(self):
        for number, args in enumerate(([], ["-v", "-p", "3"], ["-l", "-p", "0x2", "two words"])):
            with self.subTest(args=args):
                self.notes.unlink(missing_ok=True)
                result = self.launch(*args, WINEPREFIX=str(self.root / f"prefix{number}"))
                self.assertEqual(result.returncode, 0, result.stderr)
                (prefix_made, _), (program_args, env) = self.calls()
                self.assertEqual(prefix_made, ["wineboot", "-i"])
                self.assertEqual(program_args, [str(self.libdir / "zelk_ctrl.exe"), *args])
                self.assertEqual(env["cwd"], str(self.workdir))

    def test_the_library_comes_from_its_folder_in_place_of_the_placeholder(self):
        cases = [({}, "inpout32=b", f"{self.libdir}/wine"),
                 ({"WINEDLLOVERRIDES": "mshtml=", "WINEDLLPATH": "/opt/dlls"},
                  "mshtml=;inpout32=b", f"{self.libdir}/wine:/opt/dlls")]
        for env, overrides, dll_path in cases:
            with self.subTest(env=env):
                self.notes.unlink(missing_ok=True)
                result = self.launch("-p", "1", WINEPREFIX=str(self.root / "prefix"), **env)
                self.assertEqual(result.returncode, 0, result.stderr)
                program_env = self.calls()[-1][1]
                self.assertEqual(program_env["WINEDLLOVERRIDES"], overrides)
                self.assertEqual(program_env["WINEDLLPATH"], dll_path)

    def test_a_prefix_of_its_own_is_made_once_under_the_users_data_folder(self):
        cases = [({}, self.home / ".local" / "share"), ({"XDG_DATA_HOME": str(self.root / "data")}, self.root / "data")]
        for env, data in cases:
            with self.subTest(env=env):
                prefix = data / "zelk-ctrl-window" / "wine"
                first = self.launch(**env)
                self.assertEqual(first.stderr, f"zelk_ctrl-window: making a Wine prefix in {prefix} "
                                                "(first use only, this takes a moment)\n")
                self.notes.unlink()
                second = self.launch(**env)
                self.assertEqual(second.stderr, "")
                self.assertEqual([c[1]["WINEPREFIX"] for c in self.calls()], [str(prefix)])

    def test_the_callers_prefix_is_used_as_it_is(self):
        prefix = self.root / "own prefix"
        prefix.mkdir()
        (prefix / "system.reg").touch()
        result = self.launch("-p", "2", WINEPREFIX=str(prefix))
        self.assertEqual(result.stderr, "")
        self.assertEqual([(c[0][1:], c[1]["WINEPREFIX"]) for c in self.calls()], [(["-p", "2"], str(prefix))])

    def test_the_programs_exit_status_is_the_launchers(self):
        for status in ("0", "1", "3"):
            with self.subTest(status=status):
                result = self.launch(WINEPREFIX=str(self.root / "prefix"), STAND_IN_STATUS=status)
                self.assertEqual(str(result.returncode), status)

    def test_missing_or_unstartable_wine_names_what_to_do(self):
        absent = str(self.root / "absent" / "wine")
        no_wine_path = str(self.root / "empty")
        cases = [
            ({"ZELK_CTRL_WINDOW_WINE": absent}, no_wine_path, 127, "Wine is not installed; install the packages "
             "wine and wine32:i386 (sudo dpkg --add-architecture i386 && sudo apt update && sudo apt install wine "
             "wine32:i386)"),
            ({"ZELK_CTRL_WINDOW_WINE": absent}, None, 127, f"32-bit Wine is not installed ({absent} is missing); "
             "install the package wine32:i386 (sudo dpkg --add-architecture i386 && sudo apt update && sudo apt "
             "install wine32:i386)"),
            ({"STAND_IN_BROKEN": "1"}, None, 126, f"{self.loader} cannot start: this system runs no 32-bit "
             "programs, which 32-bit Wine needs"),
        ]
        for env, path, status, message in cases:
            with self.subTest(message=message):
                result = self.launch("-p", "1", path=path, WINEPREFIX=str(self.root / "prefix"), **env)
                self.assertEqual((result.returncode, result.stderr), (status, f"zelk_ctrl-window: {message}\n"))
                self.assertFalse(self.notes.exists() and "call" in self.notes.read_text())


if __name__ == "__main__":
    unittest.main()
