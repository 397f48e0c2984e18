"""Runs zelk_ctrl.exe through the launcher zelk_ctrl-window, with the Wine
port library as its inpout32.dll, against the simulated ppdev port.

Reuses the two harnesses beside it: tests/linux/e2e/linux_harness.py makes
the private mount namespace with the simulated /dev/parport0 and the
kernel's port list, runs a command in a fresh working folder and reads the
port's trace; tests/windows/e2e/harness.py and tests/windows/ui/ui_harness.py give the
display, winprobe and the main window's driving. Here the command is the
launcher, pointed through its test hooks at a folder laid out like the
installed one (the program, the placeholder, wine/inpout32.dll.so) and at
the Wine loader that runs that build here: the product, i686, with the
32-bit library and 32-bit Wine wherever the kernel runs 32-bit programs;
otherwise the x86_64 build of the program with the 64-bit library and
wine64 (scripts/wine-build).

The runs share one Wine prefix of their own (made on first use with
scripts/wine-run, so it has the project's fonts) and one wineserver,
started in the namespace before the first run and ended at the end: a
server or desktop process started by a run would inherit its output
pipes and keep them open.

Needs root, like the Linux tests (exit 77, skipped, otherwise).
"""
import atexit
import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO / "tests" / "linux" / "e2e"))
sys.path.insert(0, str(REPO / "tests" / "windows" / "ui"))
sys.path.insert(0, str(REPO / "tests" / "windows" / "e2e"))
import harness as wine_harness  # noqa: E402  (display, winprobe, the Windows build)
import linux_harness  # noqa: E402  (namespace, simulated port, trace)
import ui_harness  # noqa: E402  (the main window, driven)

NATIVE = Path(os.environ.get("ZELK_TEST_LINUX_BUILD", REPO / "build" / "native"))
WINE_BUILD = wine_harness._wine_build()
LIBRARY_ARCH = "x86_64" if WINE_BUILD == "x86_64" else "i386"
LAUNCHER = Path(os.environ.get("ZELK_TEST_BRIDGE_LAUNCHER", REPO / "packaging" / "window" / "zelk_ctrl-window"))
LIBRARY = Path(os.environ.get("ZELK_TEST_BRIDGE_LIBRARY",
                              NATIVE / "src" / "wine_bridge" / LIBRARY_ARCH / "inpout32.dll.so"))
PLACEHOLDER = Path(os.environ.get("ZELK_TEST_BRIDGE_PLACEHOLDER",
                                  NATIVE / "src" / "wine_bridge" / LIBRARY_ARCH / "placeholder" / "inpout32.dll"))
WINE = Path("/usr/lib/wine/wine64" if WINE_BUILD == "x86_64" else "/usr/lib/wine/wine")
PREFIX = Path(os.environ.get("ZELK_TEST_BRIDGE_PREFIX", NATIVE / "tests" / "wine_bridge" / "wine"))

MAIN_TITLE = ui_harness.MAIN_TITLE
BUTTON_BYTES = linux_harness.BUTTON_BYTES
# The Windows program times the hold with a window timer: under Wine, on a
# loaded machine, more than this past the interval is a fault.
HOLD_LATE_MS = float(os.environ.get("ZELK_TEST_BRIDGE_HOLD_LATE_MS", "300"))
# The keeper's release after the program's (or its own) end.
END_TO_RELEASE_MS = 50
# With the plain timer's lateness on top, never this much: the window holds
# still have 2 s to run, and a killed profile run leaves nobody but the
# keeper to release, so a release that did not come from the keeper fails.
LATEST_RELEASE_MS = 250


# The width every bridge test runs, in its output.
print(f"bridge tests: the {WINE_BUILD} program with the {LIBRARY_ARCH} library and keeper under {WINE.name}",
      file=sys.stderr)


def _check_built():
    if not LIBRARY.exists() and LIBRARY_ARCH == "i386":
        # The 32-bit library is left out of the native build without these:
        # a set-up error, never a quiet turn to the 64-bit one.
        linux_harness._fail_setup(f"not built: {LIBRARY}: the 32-bit library and keeper need the packages "
                                  "libwine-dev:i386, g++-multilib, libftdi1-2:i386 and libusb-1.0-0-dev:i386 "
                                  "(scripts/setup.sh), then scripts/build.sh native")
    for path in (LAUNCHER, LIBRARY, PLACEHOLDER, wine_harness.PROGRAM, wine_harness.WINPROBE,
                 wine_harness.SIMDRIVE):
        if not path.exists():
            linux_harness._fail_setup(f"not built: {path} (scripts/build.sh native {WINE_BUILD})")


class Bridge:
    """The installed layout in a scratch folder, the prefix and its server."""

    def __init__(self):
        linux_harness.PROGRAM = LAUNCHER  # what run_program starts
        if os.geteuid() != 0:
            linux_harness.machine()  # says why and skips
        _check_built()
        self._make_prefix()  # outside the namespace, where Wine finds the whole /dev
        wine_harness.ensure_display()  # before the namespace: Xvfb stays outside it
        self.machine = linux_harness.machine()
        self.libdir = self.machine.scratch / "lib"
        (self.libdir / "wine").mkdir(parents=True)
        shutil.copy2(wine_harness.PROGRAM, self.libdir / "zelk_ctrl.exe")
        shutil.copy2(PLACEHOLDER, self.libdir / "inpout32.dll")
        (self.libdir / "wine" / "inpout32.dll.so").symlink_to(LIBRARY)
        os.environ.update(WINEPREFIX=str(PREFIX), WINEDEBUG="-all", ZELK_CTRL_WINDOW_LIBDIR=str(self.libdir),
                          ZELK_CTRL_WINDOW_WINE=str(WINE))
        os.environ.pop("WINEDLLOVERRIDES", None)
        os.environ.pop("WINEDLLPATH", None)
        self._start_wine()

    @staticmethod
    def _make_prefix():
        if not (PREFIX / "system.reg").exists():
            PREFIX.parent.mkdir(parents=True, exist_ok=True)
            env = dict(os.environ, WINEPREFIX=str(PREFIX))
            subprocess.run([str(wine_harness.WINE_RUN), "cmd.exe", "/c", "exit"], stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=600, env=env)
            # Its server writes the registry files as it ends.
            subprocess.run([str(WINE.parent / "wineserver"), "-w"], timeout=120, env=env, check=False)

    def _start_wine(self):
        server = str(WINE.parent / "wineserver")
        # One left from making the prefix ends first (a few seconds): ours must start in the namespace.
        subprocess.run([server, "-w"], check=True, timeout=120)
        subprocess.run([server, "-p"], check=True, timeout=60)
        atexit.register(self._stop_wine)
        # The desktop and the services start with the first program, detached
        # from every run's output; on a loaded machine that takes a while.
        wine_harness.winprobe("list", timeout=300)

    @staticmethod
    def _stop_wine():
        subprocess.run([str(WINE.parent / "wineserver"), "-k"], check=False, timeout=60)


_bridge = None


class BridgeCase(linux_harness.TriedAgainWhenLate):
    """A case of runs under Wine: the bridge made once, and a plain timer
    beside the runs: what the machine itself lost to its load is allowed on
    top of a bound, so a busy machine does not fail a release that came as
    soon as the machine let it, and a late one still fails."""

    @classmethod
    def setUpClass(cls):
        bridge()
        if linux_harness._timer_floor is None:
            linux_harness._timer_floor = linux_harness.TimerFloor()


def assert_released_soon_after(ended, released, what, ending_took_ms=0.0):
    """The release at `released` within END_TO_RELEASE_MS of the end at
    `ended` (or, for an act that takes time of its own, at most
    `ending_took_ms` later), the timer's measured lateness allowed on top up
    to LATEST_RELEASE_MS: Late otherwise."""
    floor = linux_harness._timer_floor.lateness_ms(ended, released)
    allowed = END_TO_RELEASE_MS + ending_took_ms
    allowed = max(allowed, min(LATEST_RELEASE_MS, allowed + floor))
    linux_harness.assert_in_time((released - ended) * 1000, allowed, what)


def bridge():
    global _bridge
    if _bridge is None:
        _bridge = Bridge()
    return _bridge


def run_launcher(args, **options):
    """One run of zelk_ctrl-window to its end (linux_harness.run_program's options)."""
    bridge()
    return linux_harness.run_program(args, **options)


def library_env():
    """The environment under which a Windows program loads the Wine library
    as inpout32.dll, without the launcher."""
    b = bridge()
    return dict(os.environ, WINEDLLOVERRIDES="inpout32=b", WINEDLLPATH=str(b.libdir / "wine"))


def simdrive(*args, ports=(0x278,)):
    """simdrive (tests/windows/tools) on the Wine library: Out32/Inp32 calls by
    address; returns (exit code, {key: value}, stderr, trace)."""
    b = bridge()
    b.machine.list_ports(list(ports))
    b.machine.trace.write_text("")
    command = [str(WINE), str(wine_harness.SIMDRIVE), wine_harness.windows_path(b.libdir / "inpout32.dll"),
               *[str(a) for a in args]]
    code, out, err = wine_harness.run_captured(command, timeout=wine_harness.RUN_TIMEOUT, env=library_env())
    values = dict(line.partition("=")[::2] for line in out.decode().splitlines() if "=" in line)
    return code, values, err.decode("utf-8", "replace"), linux_harness.read_trace(b.machine.trace)


class PortWrite:
    """A data write of the ppdev trace, shaped as ui_harness.holds reads it."""

    def __init__(self, event):
        self.time = event.time
        self.byte = event.byte

    def __repr__(self):
        return f"PPWDATA 0x{self.byte:02x} at {self.time:.6f}"


class WindowRun(ui_harness.MainWindowRun):
    """zelk_ctrl-window in window mode, the main window up, its writes read
    from the simulated port's trace."""

    def __init__(self, *args, settings=None, ports=(0x278,), own_session=True, command_prefix=()):
        """own_session False: a process group of its own in the test's
        session, as a shell's job is (job control signals then act on it);
        command_prefix: words before the launcher (a shell that starts it as "$0" "$@")."""
        b = bridge()
        b.machine.list_ports(list(ports))
        b.machine.trace.write_text("")
        self.machine = b.machine
        self.root = Path(tempfile.mkdtemp(prefix="zelk_bridge_", dir=b.machine.scratch))
        self.workdir = self.root / "work"
        self.workdir.mkdir()
        if settings is not None:
            (self.workdir / "ZELK4p.ini").write_text(settings)
        self.out_path = self.root / "stdout.bin"
        self.started = time.monotonic()
        with open(self.out_path, "wb") as out:
            self.proc = subprocess.Popen([*command_prefix, str(LAUNCHER), *args], cwd=self.workdir,
                                         stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT,
                                         start_new_session=own_session, process_group=None if own_session else 0)
        ui_harness.probe_ok("wait-window", "--title", MAIN_TITLE)

    def events(self):
        return linux_harness.read_trace(self.machine.trace)

    def output(self):
        """What the window job wrote to its standard output and error."""
        return self.out_path.read_bytes().decode("latin-1")

    def program_pid(self):
        """The Wine process of zelk_ctrl.exe."""
        return next(pid for pid in processes_named("zelk_ctrl.exe") if pid_group(pid) == os.getpgid(self.proc.pid))

    def trace(self):
        return [PortWrite(e) for e in self.events() if e.what == "PPWDATA"]


holds = ui_harness.holds
probe_ok = ui_harness.probe_ok
ini = linux_harness.ini
SKIP = linux_harness.SKIP


def set_hold(window, milliseconds):
    """The window's hold set through its options dialog, as a user does."""
    assert window.open_options(), "the Shift+Ctrl double-click opened no options dialog"
    probe_ok("key", "--title", "options", "--keys", "End", "--keys", "Shift+Home", "--keys", "Delete")
    probe_ok("key", "--title", "options", "--text", str(milliseconds))
    probe_ok("key", "--title", "options", "--keys", "Enter")
    probe_ok("wait-gone", "--title", "options")
    window.settle()


KEEPER = LIBRARY.parent / "zelk-port-keeper"


def processes_named(comm):
    found = []
    for entry in Path("/proc").iterdir():
        if entry.name.isdigit():
            try:
                if (entry / "comm").read_text().strip() == comm:
                    found.append(int(entry.name))
            except OSError:
                pass
    return found


def pid_group(pid):
    try:
        return os.getpgid(pid)
    except ProcessLookupError:
        return None


def _exe(pid):
    try:
        return os.readlink(f"/proc/{pid}/exe")
    except OSError:
        return None


def _parent(pid):
    try:
        return int(Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[1])
    except (OSError, IndexError, ValueError):
        return None


def keepers(keeper=KEEPER):
    """The port keepers running from the file `keeper` (their guardians,
    forked from them, left out)."""
    ours = str(Path(keeper).resolve())
    found = []
    for entry in Path("/proc").iterdir():
        if entry.name.isdigit() and _exe(entry.name) == ours and _exe(_parent(entry.name)) != ours:
            found.append(int(entry.name))
    return found


def the_keeper(deadline_s=15, keeper=KEEPER):
    """The one keeper running, once it is there."""
    found = linux_harness.wait_until(lambda: keepers(keeper), deadline_s)
    assert len(found) == 1, f"keepers running: {found}"
    return found[0]


def process_state(pid):
    """R, S, T (stopped)...; None once it has gone."""
    try:
        return Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[0]
    except OSError:
        return None


def guardian_of(keeper):
    """The guardian the keeper `keeper` runs for its press (lines-guardian), if any."""
    return next((pid for pid in processes_named("lines-guardian") if _parent(pid) == keeper), None)


def guardian_before_press(pressed, keeper=KEEPER, deadline_s=15):
    """The guardian a keeper (running from the file `keeper`) starts for the
    next press, looked for from before the press byte (it is started before
    it): a look that begins once the press is seen scans every process and,
    on a busy machine, ends past the hold. The keeper too is looked for
    afresh each time, since the run's own may not have started yet while an
    earlier run's is still ending. None when the press came and its guardian
    was never seen (the machine's load, or no guardian at all: the caller
    counts it late, so a missing guardian fails every try). pressed():
    whether the press byte has been written."""
    def a_keepers_guardian():
        running = keepers(keeper)
        return next((pid for pid in processes_named("lines-guardian") if _parent(pid) in running), None)

    found = linux_harness.wait_until(lambda: a_keepers_guardian() or pressed(), deadline_s, step_s=0.001)
    if found is True:
        return a_keepers_guardian()
    return found or None
