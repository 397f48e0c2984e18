"""zelk_ctrl-window itself, with a stand-in Wine loader (a script that notes
how it was called): the command line, the current folder, the prefix and
its fonts, the library override and path, the exit status, the home folder
found without HOME, a prefix that cannot be made or used, a second start
while the first makes the prefix, and the messages when Wine is missing or
cannot start. Needs neither root nor Wine (a few cases need root, or a user
other than root, and say so when skipped).

Started as from the menu (standard error no terminal, a display), the
launcher's messages also go to the desktop: with stand-in dialog tools, which
tool says what; with the real xmessage under Xvfb, the dialog read from the
screen (xdotool finds it; its pixels equal those of an xmessage the test
shows with the expected text).

With Wine and the Windows build Wine runs here (bridge_harness.py tells
which), the launcher's own prefix made for real: its fonts equal the tests'
prefix's, the WM_CLASS named by the desktop entry, and the main window and
the options dialog equal their pictures in docs/images.

    python3 tests/wine_bridge/test_launcher.py -v
"""
import functools
import json
import os
import pty
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO / "tests" / "cases"))
import polling  # noqa: E402
LAUNCHER = Path(os.environ.get("ZELK_TEST_BRIDGE_LAUNCHER", REPO / "packaging" / "window" / "zelk_ctrl-window"))
DESKTOP_ENTRY = REPO / "packaging" / "window" / "zelk-ctrl-window.desktop"
WINE_FONTS = Path("/usr/share/wine/fonts")
DIALOG_TOOLS = ("zenity", "kdialog", "xmessage", "notify-send")
DEADLINE = 30  # seconds for anything the tests poll for
# The program's command lines and whether each opens the window.
COMMAND_LINES = json.loads((REPO / "tests" / "cases" / "command_line.json").read_text())["cases"]
# A display's name for runs that need one set, not one to draw on: no dialog
# tool is on their PATH.
STAND_IN_DISPLAY = "stand-in:0"

# Refuses a relative WINEPREFIX, even for --version, as Wine does; notes
# its arguments, folder and Wine variables; "wineboot -i" makes the
# prefix's system.reg and font folder, as Wine does, after STAND_IN_WAIT
# exists (a start caught making its prefix) and unless STAND_IN_WINEBOOT
# gives it a failing status; exits with STAND_IN_STATUS.
STAND_IN = """#!/bin/sh
case ${WINEPREFIX:-/} in
  /*) ;;
  *) echo "wine: invalid directory $WINEPREFIX in WINEPREFIX: not an absolute path" >&2; exit 1 ;;
esac
[ "$1" = --version ] && { [ -n "${STAND_IN_BROKEN:-}" ] && exit 1; echo wine-8.0; exit 0; }
{
  echo call; for a in "$@"; do echo "arg=$a"; done
  echo "cwd=$(pwd)"
  echo "HOME=${HOME:-}"
  echo "WINEPREFIX=${WINEPREFIX:-}"
  echo "WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-}"
  echo "WINEDLLPATH=${WINEDLLPATH:-}"
} >> "$STAND_IN_NOTES"
if [ "$1" = wineboot ]; then
  while [ -n "${STAND_IN_WAIT:-}" ] && [ ! -e "$STAND_IN_WAIT" ]; do sleep 0.05; done
  if [ -n "${STAND_IN_WINEBOOT:-}" ]; then
    echo "0024:err:module:load_so_dll raw Wine text" >&2
    exit "$STAND_IN_WINEBOOT"
  fi
  mkdir -p "$WINEPREFIX/drive_c/windows/Fonts" && touch "$WINEPREFIX/system.reg"
fi
exit "${STAND_IN_STATUS:-0}"
"""

# A dialog tool that notes its name and arguments, one per line.
TOOL_STAND_IN = """#!/bin/sh
{ echo "tool=$(basename "$0")"; for a in "$@"; do echo "arg=$a"; done; } >> "$STAND_IN_TOOLS"
"""


wait_for = functools.partial(polling.wait_for, timeout=DEADLINE)


def system_bin(without=(*DIALOG_TOOLS, "zelk_ctrl")):
    """A folder of links to every command of /usr/bin and /bin but the
    dialog tools and the native program: a PATH on which the test decides
    which of them exist."""
    folder = Path(tempfile.mkdtemp(prefix="zelk_launcher_bin_"))
    for source in (Path("/usr/bin"), Path("/bin")):
        for command in source.iterdir():
            if command.name not in without and not (folder / command.name).exists():
                (folder / command.name).symlink_to(command)
    return folder


def in_session(session):
    """The processes of a session (by /proc)."""
    found = []
    for stat in Path("/proc").glob("[0-9]*/stat"):
        try:
            fields = stat.read_text().rpartition(")")[2].split()
        except OSError:
            continue
        if int(fields[3]) == session:  # state, ppid, pgrp, session
            found.append(stat.parent.name)
    return found


def display():
    """The display of the screen tests: DISPLAY, else a private Xvfb
    (tests/windows/e2e/harness.py starts it and ends it with the test process)."""
    sys.path.insert(0, str(REPO / "tests" / "windows" / "e2e"))
    import harness
    return harness.ensure_display()


def x(*command, env=None):
    return subprocess.run(command, capture_output=True, text=True, timeout=DEADLINE,
                          env=env or dict(os.environ)).stdout


def windows_named(title):
    return x("xdotool", "search", "--onlyvisible", "--name", f"^{title}$").split()


def window_pixels(window):
    """The window's pixels as shown on the screen."""
    sys.path.insert(0, str(Path(__file__).resolve().parent))
    import png_pixels
    with tempfile.NamedTemporaryFile(suffix=".png") as shot:
        subprocess.run(["import", "-window", window, f"png32:{shot.name}"], check=True, timeout=DEADLINE,
                       capture_output=True)
        return png_pixels.read(shot.name)


def xmessage_pixels(text):
    """How xmessage shows text as the launcher gives it (lines folded at 64
    columns): a window of the test's own, in the screen's corner, away from
    the launcher's centred ones."""
    folded = subprocess.run(["fold", "-s", "-w", "64"], input=text + "\n", capture_output=True, text=True).stdout
    title = f"reference {os.getpid()}"
    proc = subprocess.Popen(["xmessage", "-title", title, "-geometry", "+0+0", "-buttons", "OK", "-default", "OK",
                             "-file", "-"], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, text=True)
    proc.stdin.write(folded)
    proc.stdin.close()
    try:
        window = wait_for("the reference xmessage shown", lambda: windows_named(title))[0]
        return wait_for("the reference xmessage's pixels", lambda: window_pixels(window))
    finally:
        proc.kill()
        proc.wait()


class Launcher(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.system = system_bin()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.system, ignore_errors=True)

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
        self.tools = self.root / "tools"  # the stand-in dialog tools' notes

    def tearDown(self):
        subprocess.run(["chmod", "-R", "u+rwx", str(self.root)], check=False)
        subprocess.run(["rm", "-rf", str(self.root)], check=False)

    def environment(self, path=None, **env):
        environment = {"PATH": path or f"{self.loader.parent}:{self.system}", "HOME": str(self.home),
                       "DISPLAY": STAND_IN_DISPLAY,
                       "ZELK_CTRL_WINDOW_LIBDIR": str(self.libdir), "ZELK_CTRL_WINDOW_WINE": str(self.loader),
                       "STAND_IN_NOTES": str(self.notes), "STAND_IN_TOOLS": str(self.tools), **env}
        return {k: v for k, v in environment.items() if v is not None}  # None: unset

    def launch(self, *args, path=None, stderr_tty=False, **env):
        """One run to its end, and to the end of what it left running (a
        dialog tool, detached), so that a tool not called is seen as such."""
        if not stderr_tty:
            result = self.run_in_session([str(LAUNCHER), *args], env=self.environment(path, **env),
                                         stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            return result
        # Standard error on a terminal, as a user at a terminal has it.
        controller, terminal = pty.openpty()
        try:
            result = self.run_in_session([str(LAUNCHER), *args], env=self.environment(path, **env),
                                         stdout=subprocess.PIPE, stderr=terminal)
            os.close(terminal)
            terminal = None
            output = b""
            while True:
                try:
                    chunk = os.read(controller, 4096)
                except OSError:  # the terminal's other end closed: all read
                    break
                if not chunk:
                    break
                output += chunk
            result.stderr = output.decode().replace("\r\n", "\n")
            return result
        finally:
            if terminal is not None:
                os.close(terminal)
            os.close(controller)

    def run_in_session(self, command, **options):
        proc = subprocess.Popen(command, cwd=self.workdir, text=True, start_new_session=True, **options)
        out, err = proc.communicate(timeout=30)
        # Detached helpers that still run keep the session: the real dialog
        # tools stay up until closed, so only stand-ins are waited for.
        if not any(Path(d).joinpath("xmessage").is_symlink() for d in options["env"]["PATH"].split(":")):
            wait_for("the launcher's helpers ended", lambda: not in_session(proc.pid))
        return subprocess.CompletedProcess(command, proc.returncode, out, err)

    def start(self, *args, **env):
        """A launcher left running; its output goes to files."""
        out = tempfile.NamedTemporaryFile(dir=self.root, prefix="out", delete=False)
        err = tempfile.NamedTemporaryFile(dir=self.root, prefix="err", delete=False)
        proc = subprocess.Popen([str(LAUNCHER), *args], cwd=self.workdir, env=self.environment(**env),
                                stdin=subprocess.DEVNULL, stdout=out, stderr=err)
        proc.stderr_path = Path(err.name)
        self.addCleanup(lambda: proc.poll() is None and (proc.kill(), proc.wait()))
        return proc

    def calls(self):
        """[(arguments, {variable: value})] of the stand-in's calls."""
        calls = []
        if not self.notes.exists():
            return calls
        for line in self.notes.read_text().splitlines():
            key, _, value = line.partition("=")
            if key == "call":
                calls.append(([], {}))
            elif key == "arg":
                calls[-1][0].append(value)
            else:
                calls[-1][1][key] = value
        return calls

    def program_calls(self):
        return [c for c in self.calls() if c[0] and c[0][0] == str(self.libdir / "zelk_ctrl.exe")]

    def tool_calls(self):
        """[(tool, [arguments])] of the stand-in dialog tools."""
        calls = []
        for line in (self.tools.read_text().splitlines() if self.tools.exists() else []):
            key, _, value = line.partition("=")
            if key == "tool":
                calls.append((value, []))
            else:
                calls[-1][1].append(value)
        return calls

    def dialog_tools(self, *present):
        """A PATH folder with stand-ins of the named dialog tools only."""
        folder = Path(tempfile.mkdtemp(dir=self.root, prefix="bin"))
        for tool in present:
            (folder / tool).write_text(TOOL_STAND_IN)
            (folder / tool).chmod(0o755)
        return f"{self.loader.parent}:{folder}:{self.system}"

    def real_tools(self, *present):
        """A PATH on which, of the dialog tools, only the named real ones exist."""
        folder = Path(tempfile.mkdtemp(dir=self.root, prefix="bin"))
        for tool in present:
            (folder / tool).symlink_to(shutil.which(tool, path="/usr/bin:/bin"))
        return f"{self.loader.parent}:{folder}:{self.system}"

    def shown(self, text):
        """The launcher's dialog that shows text, read from the screen: a
        window titled ZELK4p (xdotool) whose pixels are those of xmessage
        with that text."""
        expected = xmessage_pixels(text)

        def match():
            for window in windows_named("ZELK4p"):
                if window_pixels(window) == expected:
                    return window
            return None
        try:
            return wait_for(f"a ZELK4p dialog reading {text!r}", match)
        finally:
            self.addCleanup(self.close_dialogs)

    @staticmethod
    def close_dialogs():
        for window in windows_named("ZELK4p"):
            x("xdotool", "windowkill", window)

    def test_runs_the_program_in_the_callers_folder_with_its_command_line(self):
        for number, args in enumerate(([], ["-v", "-p", "3"], ["-l", "-p", "0x2", "two words"])):
            with self.subTest(args=args):
                self.notes.unlink(missing_ok=True)
                result = self.launch(*args, WINEPREFIX=str(self.root / f"prefix{number}"))
                self.assertEqual(result.returncode, 0, result.stderr)
                calls = self.calls()
                self.assertEqual([c[0][:1] for c in calls], [["wineboot"], ["reg"], [str(self.libdir / "zelk_ctrl.exe")]])
                self.assertEqual(calls[0][0], ["wineboot", "-i"])
                program_args, env = calls[-1]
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
        cases = [({}, self.home / ".local" / "share"), ({"XDG_DATA_HOME": str(self.root / "data")}, self.root / "data"),
                 ({"XDG_DATA_HOME": "relative/data"}, self.home / ".local" / "share")]  # a relative one is ignored
        for env, data in cases:
            with self.subTest(env=env):
                prefix = data / "zelk-ctrl-window" / "wine"
                shutil.rmtree(data / "zelk-ctrl-window", ignore_errors=True)
                self.notes.unlink(missing_ok=True)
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
        self.assertFalse((prefix / "drive_c").exists())

    def test_the_launchers_prefix_gets_the_fonts_of_the_tests_prefix(self):
        # scripts/wine-run gives the tests' prefix Wine's fonts and Liberation
        # Serif for Times New Roman; the prefix users get must look the same.
        self.assertTrue((WINE_FONTS / "marlett.ttf").exists(), f"{WINE_FONTS}: fonts-wine is not installed")
        replacement = ["reg", "add", r"HKCU\Software\Wine\Fonts\Replacements", "/v", "Times New Roman",
                       "/d", "Liberation Serif", "/f"]
        own = self.root / "data" / "zelk-ctrl-window" / "wine"
        callers = self.root / "callers"
        cases = [  # (what, environment, a prefix there before, the prefix, fonts given)
            ("own prefix, new", {}, None, own, True),
            ("own prefix from an older launcher, without fonts", {}, own, own, True),
            ("caller's prefix, made by the launcher", {"WINEPREFIX": str(callers)}, None, callers, True),
            ("caller's prefix, there before", {"WINEPREFIX": str(callers)}, callers, callers, False),
        ]
        for what, env, before, prefix, given in cases:
            with self.subTest(what):
                shutil.rmtree(self.root / "data", ignore_errors=True)
                shutil.rmtree(callers, ignore_errors=True)
                self.notes.unlink(missing_ok=True)
                if before:
                    (before / "drive_c" / "windows" / "Fonts").mkdir(parents=True)
                    (before / "system.reg").touch()
                result = self.launch(XDG_DATA_HOME=str(self.root / "data"), **env)
                self.assertEqual(result.returncode, 0, result.stderr)
                fonts = prefix / "drive_c" / "windows" / "Fonts"
                copied = {f.name: f.read_bytes() for f in fonts.iterdir()}
                expected = {f.name: f.read_bytes() for f in WINE_FONTS.iterdir()} if given else {}
                self.assertEqual(sorted(copied), sorted(expected))
                self.assertTrue(copied == expected, "the fonts' bytes differ from Wine's")
                self.assertEqual([c[0] for c in self.calls() if c[0][0] == "reg"], [replacement] if given else [])
                # Given once: the next start finds them.
                self.notes.unlink(missing_ok=True)
                self.launch(XDG_DATA_HOME=str(self.root / "data"), **env)
                self.assertEqual([c[0][0] for c in self.calls()], [str(self.libdir / "zelk_ctrl.exe")])

    def test_the_programs_exit_status_is_the_launchers(self):
        for status in ("0", "1", "3"):
            with self.subTest(status=status):
                result = self.launch(WINEPREFIX=str(self.root / "prefix"), STAND_IN_STATUS=status)
                self.assertEqual(str(result.returncode), status)

    def test_window_mode_without_a_display_is_said_before_anything_runs(self):
        # Every command line of the program's own table: those that open the
        # window are refused without DISPLAY (a Wayland socket alone is no
        # display Wine draws on); the others run as they are.
        message = ("zelk_ctrl-window: window mode needs a display, and DISPLAY is not set; start it from a "
                   "desktop session, or press a button without the window: zelk_ctrl-window -p N\n")
        prefix = self.root / "prefix"
        prefix.mkdir()
        (prefix / "system.reg").touch()
        seen = set()
        for case in COMMAND_LINES:
            for env in ({"DISPLAY": None}, {"DISPLAY": None, "WAYLAND_DISPLAY": "wayland-0"}):
                key = (tuple(case["words"]), tuple(env))
                if key in seen:
                    continue
                seen.add(key)
                with self.subTest(words=case["words"], env=env):
                    self.notes.unlink(missing_ok=True)
                    result = self.launch(*case["words"], WINEPREFIX=str(prefix), **env)
                    if case["run_window"]:
                        self.assertEqual((result.returncode, result.stderr), (1, message))
                        self.assertEqual(self.program_calls(), [])
                    else:
                        self.assertEqual((result.returncode, result.stderr), (0, ""))
                        self.assertEqual([c[0][1:] for c in self.program_calls()], [case["words"]])
        # Said before a prefix is made for nothing.
        result = self.launch(WINEPREFIX=str(self.root / "new prefix"), DISPLAY=None)
        self.assertEqual((result.returncode, result.stderr), (1, message))
        self.assertFalse((self.root / "new prefix").exists())

    def test_missing_or_unstartable_wine_names_what_to_do(self):
        absent = str(self.root / "absent" / "wine")
        no_wine_path = str(self.root / "empty")
        native = self.root / "native"
        native.mkdir()
        (native / "zelk_ctrl").write_text("#!/bin/sh\n")
        (native / "zelk_ctrl").chmod(0o755)
        cannot_start = f"{self.loader} cannot start: this system runs no 32-bit programs, which 32-bit Wine needs; "
        cases = [
            ({"ZELK_CTRL_WINDOW_WINE": absent}, no_wine_path, 127, "Wine is not installed; install the packages "
             "wine and wine32:i386 (sudo dpkg --add-architecture i386 && sudo apt update && sudo apt install wine "
             "wine32:i386)"),
            ({"ZELK_CTRL_WINDOW_WINE": absent}, None, 127, f"32-bit Wine is not installed ({absent} is missing); "
             "install the package wine32:i386 (sudo dpkg --add-architecture i386 && sudo apt update && sudo apt "
             "install wine32:i386)"),
            ({"STAND_IN_BROKEN": "1"}, None, 126, cannot_start + "for profile mode, install the package zelk-ctrl "
             "(sudo apt install zelk-ctrl): its native zelk_ctrl -p N presses button N without Wine"),
            ({"STAND_IN_BROKEN": "1"}, f"{native}:{self.system}", 126, cannot_start + "use the native zelk_ctrl "
             "for profile mode: zelk_ctrl -p N presses button N without Wine"),
        ]
        for env, path, status, message in cases:
            with self.subTest(message=message):
                result = self.launch("-p", "1", path=path, WINEPREFIX=str(self.root / "prefix"), **env)
                self.assertEqual((result.returncode, result.stderr), (status, f"zelk_ctrl-window: {message}\n"))
                self.assertFalse(self.notes.exists() and "call" in self.notes.read_text())

    def test_without_home_the_user_database_gives_it(self):
        database_home = self.root / "database home"
        database_home.mkdir()
        getent = self.root / "getent-bin"
        getent.mkdir()
        (getent / "getent").write_text('#!/bin/sh\n[ -n "$STAND_IN_HOME" ] && '
                                        'echo "someone:x:$(id -u):$(id -g)::$STAND_IN_HOME:/bin/sh"\n')
        (getent / "getent").chmod(0o755)
        path = f"{self.loader.parent}:{getent}:{self.system}"
        callers = str(self.root / "callers")
        cases = [  # (what, HOME from the database, environment, status, the program's HOME, prefix, cwd)
            ("the database's home", database_home, {}, 0, str(database_home),
             database_home / ".local/share/zelk-ctrl-window/wine", self.workdir),
            ("the database's home, from the menu", database_home, {"ZELK_CTRL_WINDOW_IN_HOME": "1"}, 0,
             str(database_home), database_home / ".local/share/zelk-ctrl-window/wine", database_home),
            ("no home, the caller's prefix", "", {"WINEPREFIX": callers}, 0, "", Path(callers), self.workdir),
            ("no home, no prefix", "", {}, 1, None, None, None),
            ("no home, from the menu", "", {"WINEPREFIX": callers, "ZELK_CTRL_WINDOW_IN_HOME": "1"}, 1,
             None, None, None),
        ]
        messages = {
            "no home, no prefix": "no home folder is known (HOME is not set and the user database gives none), so "
                                  "there is no place for the Wine prefix; set HOME, or WINEPREFIX to a folder of yours",
            "no home, from the menu": "the home folder (unknown) cannot be entered, and the menu entry starts the "
                                      "program there; set HOME to your home folder",
        }
        for what, home, env, status, program_home, prefix, cwd in cases:
            with self.subTest(what):
                self.notes.unlink(missing_ok=True)
                result = self.launch("-p", "1", path=path, HOME=None, STAND_IN_HOME=str(home), **env)
                self.assertEqual(result.returncode, status, result.stderr)
                if status:
                    self.assertEqual(result.stderr, f"zelk_ctrl-window: {messages[what]}\n")
                    self.assertEqual(self.program_calls(), [])
                    continue
                (_, program_env), = self.program_calls()
                self.assertEqual((program_env["HOME"], program_env["WINEPREFIX"], program_env["cwd"]),
                                 (program_home, str(prefix), str(cwd)))

    def test_from_the_menu_it_runs_in_the_home_folder(self):
        result = self.launch(WINEPREFIX=str(self.root / "prefix"), ZELK_CTRL_WINDOW_IN_HOME="1")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.program_calls()[0][1]["cwd"], str(self.home))
        result = self.launch(WINEPREFIX=str(self.root / "prefix"), ZELK_CTRL_WINDOW_IN_HOME="1",
                             HOME=str(self.root / "gone"))
        self.assertEqual((result.returncode, result.stderr),
                         (1, f"zelk_ctrl-window: the home folder {self.root / 'gone'} cannot be entered, and the "
                             "menu entry starts the program there; set HOME to your home folder\n"))

    def test_a_prefix_it_cannot_make_or_use_is_said_with_the_next_step(self):
        a_file = self.root / "a file"
        a_file.write_text("")
        others = self.root / "another user's"
        read_only = self.root / "read-only"
        log = self.root / "broken" / "zelk_ctrl-window-setup.log"

        def owned_by_another():
            others.mkdir()
            os.chown(others, 65534, 65534)

        def read_only_prefix():
            read_only.mkdir()
            read_only.chmod(0o555)

        cases = [  # (what, prefix, set up, environment, message; root: whether it runs as root)
            ("under a file", a_file / "wine", None, {},
             f"cannot make the Wine prefix {a_file}/wine (Not a directory); make its folder writable, or set "
             "WINEPREFIX to a folder of yours", None),
            ("another user's", others, owned_by_another, {},
             f"the Wine prefix {others} belongs to another user, and Wine runs only in a prefix of your own; set "
             "WINEPREFIX to a folder of yours", True),
            ("read-only", read_only, read_only_prefix, {},
             f"the Wine prefix {read_only} cannot be written; make it writable (chmod u+rwx) or set WINEPREFIX to "
             "another folder", False),
            ("relative", Path("wine"), None, {}, "WINEPREFIX must be an absolute folder name, not wine; set it "
             "to one, or unset it for the launcher's own prefix", None),
            ("wineboot fails", log.parent, None, {"STAND_IN_WINEBOOT": "3"},
             f"Wine could not make its prefix in {log.parent} (wineboot ended with status 3; Wine's messages are "
             f"in {log}); remove that folder and start again, or set WINEPREFIX to another folder", None),
        ]
        for what, prefix, set_up, env, message, root in cases:
            with self.subTest(what):
                if root is not None and root != (os.geteuid() == 0):
                    self.skipTest(f"{what}: needs {'root' if root else 'a user other than root'}")
                if set_up:
                    set_up()
                self.notes.unlink(missing_ok=True)
                result = self.launch(WINEPREFIX=str(prefix), **env)
                making = f"zelk_ctrl-window: making a Wine prefix in {prefix} (first use only, this takes a moment)\n"
                self.assertEqual((result.returncode, result.stderr),
                                 (1, (making if "wineboot" in what else "") + f"zelk_ctrl-window: {message}\n"))
                self.assertEqual(self.program_calls(), [])
        # Wine's own words are kept for whoever reads further.
        self.assertIn("raw Wine text", log.read_text())

    def test_a_second_start_while_the_first_makes_the_prefix(self):
        release = self.root / "release"
        data = self.root / "data"
        first = self.start(XDG_DATA_HOME=str(data), STAND_IN_WAIT=str(release))
        wait_for("the first start in wineboot", lambda: any(c[0][:1] == ["wineboot"] for c in self.calls()))
        prefix = data / "zelk-ctrl-window" / "wine"
        cases = [  # (arguments, status while the first is starting)
            ([], 2),          # a window start: the first start's window comes
            (["-p", "3"], None),   # a command line: waits, then runs
        ]
        waiting = []
        for args, status in cases:
            with self.subTest(args=args):
                if status is None:
                    waiting.append((self.start(*args, XDG_DATA_HOME=str(data)), args))
                    continue
                result = self.launch(*args, XDG_DATA_HOME=str(data))
                self.assertEqual((result.returncode, result.stderr),
                                 (status, f"zelk_ctrl-window: ZELK4p is already starting: its Wine prefix in "
                                          f"{prefix} is being made (first use only); its window opens when that is "
                                          "done\n"))
        self.assertEqual(self.program_calls(), [])  # nobody ran before the prefix was there
        release.touch()
        self.assertEqual(first.wait(timeout=DEADLINE), 0)
        for proc, args in waiting:
            self.assertEqual(proc.wait(timeout=DEADLINE), 0, proc.stderr_path.read_text())
            self.assertEqual(proc.stderr_path.read_text(), "")
        self.assertEqual(sorted(c[0][1:] for c in self.program_calls()), [[], ["-p", "3"]])
        self.assertEqual([c[0][0] for c in self.calls()].count("wineboot"), 1)

    def test_a_signal_while_the_prefix_is_made_ends_it_as_the_signal_would(self):
        import signal
        for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal=number.name):
                prefix = self.root / "prefix"
                shutil.rmtree(prefix, ignore_errors=True)
                self.notes.unlink(missing_ok=True)
                proc = self.start(WINEPREFIX=str(prefix), STAND_IN_WAIT=str(self.root / "never"))
                wait_for("wineboot started", lambda: any(c[0][:1] == ["wineboot"] for c in self.calls()))
                proc.send_signal(number)
                self.assertEqual(proc.wait(timeout=DEADLINE), -number)  # the shell's 128+N
                # Wine may have left its registry behind: the prefix is still made again.
                (prefix / "system.reg").touch()
                result = self.launch("-p", "1", WINEPREFIX=str(prefix))
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual([c[0][0] for c in self.calls()],
                                 ["wineboot", "wineboot", "reg", str(self.libdir / "zelk_ctrl.exe")])

    def test_without_a_terminal_on_a_desktop_messages_go_to_the_desktop(self):
        broken = {"STAND_IN_BROKEN": "1", "WINEPREFIX": str(self.root / "prefix")}
        message = (f"{self.loader} cannot start: this system runs no 32-bit programs, which 32-bit Wine needs; "
                   "for profile mode, install the package zelk-ctrl (sudo apt install zelk-ctrl): its native "
                   "zelk_ctrl -p N presses button N without Wine")
        cases = [  # (what, tools present, environment, terminal, expected tool call)
            ("zenity first", DIALOG_TOOLS, {"DISPLAY": ":99"}, False,
             ("zenity", ["--error", "--no-markup", "--title=ZELK4p", f"--text={message}"])),
            ("kdialog next", DIALOG_TOOLS[1:], {"DISPLAY": ":99"}, False,
             ("kdialog", ["--title", "ZELK4p", "--error", message])),
            ("xmessage next", DIALOG_TOOLS[2:], {"WAYLAND_DISPLAY": "wayland-0"}, False,
             ("xmessage", ["-title", "ZELK4p", "-center", "-buttons", "OK", "-default", "OK", "-file", "-"])),
            ("a notification last", DIALOG_TOOLS[3:], {"DISPLAY": ":99"}, False,
             ("notify-send", ["-a", "ZELK4p", "-i", "zelk-ctrl-window", "-u", "critical", "ZELK4p", message])),
            ("none: standard error only", (), {"DISPLAY": ":99"}, False, None),
            ("at a terminal: standard error only", DIALOG_TOOLS, {"DISPLAY": ":99"}, True, None),
            ("no display: standard error only", DIALOG_TOOLS, {"DISPLAY": None}, False, None),
        ]
        for what, present, env, terminal, expected in cases:
            with self.subTest(what):
                self.tools.unlink(missing_ok=True)
                result = self.launch(path=self.dialog_tools(*present), stderr_tty=terminal, **broken, **env)
                self.assertEqual((result.returncode, result.stderr), (126, f"zelk_ctrl-window: {message}\n"))
                if expected is None:
                    self.assertEqual(self.tool_calls(), [])
                else:
                    self.assertEqual(wait_for(f"{expected[0]} called", self.tool_calls), [expected])

    def test_from_the_menu_the_first_start_shows_the_prefix_being_made(self):
        release = self.root / "release"
        text = (f"making a Wine prefix in {self.root / 'prefix'} (first use only, this takes a moment)")
        cases = [  # (tools present, the tool that shows it)
            (DIALOG_TOOLS, ("zenity", ["--progress", "--pulsate", "--no-cancel", "--title=ZELK4p", f"--text={text}"])),
            (DIALOG_TOOLS[1:], ("notify-send", ["-a", "ZELK4p", "-i", "zelk-ctrl-window", "ZELK4p", text])),
            (("kdialog", "xmessage"), ("kdialog", ["--title", "ZELK4p", "--passivepopup", text, "60"])),
        ]
        for present, expected in cases:
            with self.subTest(expected[0]):
                shutil.rmtree(self.root / "prefix", ignore_errors=True)
                release.unlink(missing_ok=True)
                self.tools.unlink(missing_ok=True)
                proc = self.start(path=self.dialog_tools(*present), DISPLAY=":99", STAND_IN_WAIT=str(release),
                                  WINEPREFIX=str(self.root / "prefix"))
                self.assertEqual(wait_for("the progress shown", self.tool_calls), [expected])
                self.assertIsNone(proc.poll())  # shown while the prefix is made
                release.touch()
                self.assertEqual(proc.wait(timeout=DEADLINE), 0)
    def test_from_the_menu_its_messages_are_read_on_the_screen(self):
        screen = display()
        self.close_dialogs()
        path = self.real_tools("xmessage")
        menu = {"DISPLAY": screen, "ZELK_CTRL_WINDOW_IN_HOME": "1"}
        data = self.root / "data"
        prefix = data / "zelk-ctrl-window" / "wine"

        # Wine cannot start: the dialog says so, with the next step.
        result = self.launch(path=path, STAND_IN_BROKEN="1", XDG_DATA_HOME=str(data), **menu)
        self.assertEqual(result.returncode, 126)
        self.shown(f"{self.loader} cannot start: this system runs no 32-bit programs, which 32-bit Wine needs; "
                   "for profile mode, install the package zelk-ctrl (sudo apt install zelk-ctrl): its native "
                   "zelk_ctrl -p N presses button N without Wine")
        self.close_dialogs()

        # The first start shows the prefix being made; a second start says
        # it is already starting and opens nothing; when the prefix is made,
        # the first message goes.
        release = self.root / "release"
        first = self.start(path=path, STAND_IN_WAIT=str(release), XDG_DATA_HOME=str(data), **menu)
        making = self.shown(f"making a Wine prefix in {prefix} (first use only, this takes a moment)")
        second = self.launch(path=path, XDG_DATA_HOME=str(data), **menu)
        self.assertEqual(second.returncode, 2, second.stderr)
        self.shown(f"ZELK4p is already starting: its Wine prefix in {prefix} is being made (first use only); its "
                   "window opens when that is done")
        self.assertEqual(self.program_calls(), [])
        release.touch()
        self.assertEqual(first.wait(timeout=DEADLINE), 0)
        wait_for("the first start's message gone", lambda: making not in windows_named("ZELK4p"))
        self.assertEqual(len(self.program_calls()), 1)

        # Ended while it makes the prefix: its message goes with it.
        shutil.rmtree(data)
        release.unlink()
        first = self.start(path=path, STAND_IN_WAIT=str(release), XDG_DATA_HOME=str(data), **menu)
        making = self.shown(f"making a Wine prefix in {prefix} (first use only, this takes a moment)")
        first.terminate()
        self.assertEqual(first.wait(timeout=DEADLINE), -15)
        wait_for("the message gone with the launcher", lambda: making not in windows_named("ZELK4p"))


class LauncherUnderWine(unittest.TestCase):
    """The launcher's own prefix made by the launcher with real Wine, and the
    program's windows in it, as a user of the package gets them."""

    @classmethod
    def setUpClass(cls):
        sys.path.insert(0, str(Path(__file__).resolve().parent))
        import bridge_harness  # the layout, the build Wine runs here, the tests' prefix
        cls.h = bridge_harness
        # The tests' prefix as the other bridge tests have it (scripts/wine-run,
        # the project's fonts), made before anything here changes how Wine runs.
        bridge_harness.Bridge._make_prefix()
        import ui_harness
        cls.ui = ui_harness
        for path in (bridge_harness.LIBRARY, bridge_harness.PLACEHOLDER, bridge_harness.WINE,
                     bridge_harness.wine_harness.PROGRAM, bridge_harness.wine_harness.WINPROBE):
            if not path.exists():
                raise AssertionError(f"not built or installed: {path} (scripts/build.sh native "
                                     f"{bridge_harness.WINE_BUILD}; Wine)")
        cls.screen = display()
        cls.root = Path(tempfile.mkdtemp(prefix="zelk_launcher_wine_"))
        cls.libdir = cls.root / "lib"
        (cls.libdir / "wine").mkdir(parents=True)
        shutil.copy2(bridge_harness.wine_harness.PROGRAM, cls.libdir / "zelk_ctrl.exe")
        shutil.copy2(bridge_harness.PLACEHOLDER, cls.libdir / "inpout32.dll")
        (cls.libdir / "wine" / "inpout32.dll.so").symlink_to(bridge_harness.LIBRARY)
        cls.home = cls.root / "home"
        cls.home.mkdir()
        cls.prefix = cls.home / ".local" / "share" / "zelk-ctrl-window" / "wine"
        cls.env = {k: v for k, v in os.environ.items() if not k.startswith(("WINE", "XDG_"))}
        cls.env.update(HOME=str(cls.home), DISPLAY=cls.screen, ZELK_CTRL_WINDOW_LIBDIR=str(cls.libdir),
                       ZELK_CTRL_WINDOW_WINE=str(bridge_harness.WINE))
        # The first start, from a terminal's point of view: it makes the prefix.
        result = subprocess.run([str(LAUNCHER), "-h"], cwd=cls.home, env=cls.env, capture_output=True, text=True,
                                timeout=600)
        if result.returncode != 0 or not (cls.prefix / "system.reg").exists():
            raise AssertionError(f"the launcher made no prefix ({result.returncode}): {result.stderr}")
        cls.fonts_seen = cls._fonts(cls.prefix)
        # winprobe runs in the launcher's prefix with the plain loader:
        # scripts/wine-run would give the prefix fonts of its own.
        plain = cls.root / "wine-plain"
        plain.write_text(f'#!/bin/sh\nexec "{bridge_harness.WINE}" "$@"\n')
        plain.chmod(0o755)
        bridge_harness.wine_harness.WINE_RUN = plain
        os.environ["WINEPREFIX"] = str(cls.prefix)
        os.environ["WINEDEBUG"] = "-all"

    @classmethod
    def tearDownClass(cls):
        if hasattr(cls, "prefix"):
            subprocess.run([str(cls.h.WINE.parent / "wineserver"), "-k"], env=dict(os.environ), check=False)
            os.environ.pop("WINEPREFIX", None)
            shutil.rmtree(cls.root, ignore_errors=True)

    @staticmethod
    def _fonts(prefix):
        """The prefix's fonts ({name: bytes}) and its font replacements' section."""
        fonts = {f.name: f.read_bytes() for f in (prefix / "drive_c" / "windows" / "Fonts").iterdir()}
        registry = (prefix / "user.reg").read_text("utf-8", "replace")
        section = registry.partition("[Software\\\\Wine\\\\Fonts\\\\Replacements]")[2].partition("\n\n")[0]
        return fonts, [line for line in section.splitlines()[1:] if not line.startswith("#")]

    def test_its_prefix_has_the_fonts_of_the_tests_prefix(self):
        tests_fonts, tests_replacements = self._fonts(self.h.PREFIX)
        fonts, replacements = self.fonts_seen
        self.assertEqual(sorted(fonts), sorted(tests_fonts))
        self.assertTrue(fonts == tests_fonts, "the fonts' bytes differ")
        self.assertEqual(replacements, tests_replacements)
        self.assertIn('"Times New Roman"="Liberation Serif"', replacements)

    def launcher_window(self):
        """The window mode started through the launcher, as the menu does."""
        ui = self.ui
        test = self

        class Run(ui.MainWindowRun):
            def __init__(self):
                self.out_path = test.root / "window.out"
                with open(self.out_path, "wb") as out:
                    self.proc = subprocess.Popen([str(LAUNCHER)], cwd=test.root,
                                                 env=dict(test.env, ZELK_CTRL_WINDOW_IN_HOME="1"),
                                                 stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT,
                                                 start_new_session=True)
                # Wine's first start in the prefix takes long on a loaded machine.
                ui.probe_ok("wait-window", "--title", ui.MAIN_TITLE, "--timeout", "240", timeout=300)

        run = Run()

        def close():
            if run.proc.poll() is None:
                ui.winprobe("close", "--title", ui.MAIN_TITLE)
                try:
                    run.proc.wait(timeout=DEADLINE)
                except subprocess.TimeoutExpired:
                    run.proc.kill()
                    run.proc.wait()
        self.addCleanup(close)
        return run

    def assert_looks_as_documented(self, title, picture):
        """The window's client area on the screen equals the same area of its
        picture in docs/images (taken with Wine drawing the frame; here the
        desktop would draw it, so the frame is not compared)."""
        import png_pixels
        dump = self.ui.probe_ok("dump", "--title", title)
        left = int(dump["client.screen_x"]) - int(dump["window.x"])
        top = int(dump["client.screen_y"]) - int(dump["window.y"])
        width, height = int(dump["client.width"]), int(dump["client.height"])
        expected = png_pixels.crop(png_pixels.read(REPO / "docs" / "images" / picture), left, top, width, height)
        window = wait_for(f"{title} on X", lambda: windows_named(title))[0]

        def same():
            shot = window_pixels(window)
            return shot if shot == expected else None
        try:
            wait_for(f"{title}: as in docs/images/{picture}", same, timeout=10)
        except AssertionError:
            shot = window_pixels(window)
            differing = sum(a != b for r, e in zip(shot, expected) for a, b in zip(r, e))
            raise AssertionError(f"{title}: {differing} pixels differ from docs/images/{picture} "
                                 f"({len(shot[0])}x{len(shot)} shown, {width}x{height} expected)") from None

    def test_the_window_has_the_class_the_desktop_entry_names(self):
        self.launcher_window()
        window = wait_for("the main window on X", lambda: windows_named(self.ui.MAIN_TITLE))[0]
        wm_class = x("xprop", "-id", window, "WM_CLASS").split("=", 1)[1].strip()
        entry = dict(line.split("=", 1) for line in DESKTOP_ENTRY.read_text().splitlines() if "=" in line)
        self.assertEqual(wm_class.split(", ")[-1].strip('"'), entry["StartupWMClass"])

    def test_the_window_and_the_options_look_as_documented(self):
        run = self.launcher_window()
        self.assert_looks_as_documented(self.ui.MAIN_TITLE, "main_window.png")
        self.assertTrue(run.open_options(), "the options dialog did not open")
        self.assert_looks_as_documented("options", "options_dialog.png")
        self.ui.probe_ok("key", "--title", "options", "--keys", "Escape")


if __name__ == "__main__":
    unittest.main()
