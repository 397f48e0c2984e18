"""Runs the Linux zelk_ctrl against the simulated ppdev port.

On import the test process moves into a private mount namespace of its own
(the machine's mounts and its /dev are never changed) and builds there:
  - a tmpfs over /proc/sys/dev with parport/parportN/base-addr files, which is
    where the program finds the kernel's ports;
  - a tmpfs /dev holding only null, zero, urandom, fuse and pts (bound from
    the real ones), ptmx (a link to pts/ptmx) and parport0, an empty file over which ppdev_sim (FUSE) is mounted.
Then the program, the library and the kernel's ioctl path are all real; only
the port is simulated. Its trace gives every claim, release and data write
with a CLOCK_MONOTONIC time stamp.

Needs root (CI runs as root). Not root: the test is skipped (exit 77, which
CTest's SKIP_RETURN_CODE reports). Root but no /dev/fuse, or a namespace that
cannot be made: the test fails loudly.

Paths come from the environment (CTest sets them), defaulting to build/native:
    sudo python3 tests/linux/e2e/test_press.py -v
"""
import atexit
import ctypes
import os
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from dataclasses import dataclass, field
from pathlib import Path

REPO = Path(__file__).resolve().parents[3]
BUILD = Path(os.environ.get("ZELK_LINUX_BUILD", REPO / "build" / "native"))
PROGRAM = Path(os.environ.get("ZELK_LINUX_PROGRAM", BUILD / "src" / "linux" / "zelk_ctrl"))
SIMULATOR = Path(os.environ.get("ZELK_LINUX_SIMULATOR", BUILD / "sim" / "ppdev" / "ppdev_sim"))
FIXED_CLOCK = Path(os.environ.get("ZELK_LINUX_FIXED_CLOCK", BUILD / "tests" / "linux" / "fixed_wall_clock.so"))
RUN_TIMEOUT = 30
SKIP = 77  # CTest SKIP_RETURN_CODE

HOLD_MS = 100
# The hold ends at an absolute deadline; the release write then crosses FUSE.
# More than this past the deadline is a fault, not scheduling noise.
HOLD_LATE_MS = float(os.environ.get("ZELK_LINUX_HOLD_LATE_MS", "50"))
BUTTON_BYTES = {1: 0xFE, 2: 0xFD, 3: 0xFB, 4: 0xF7, 5: 0xEF, 6: 0xDF, 7: 0xBF, 8: 0x7F}
LP_GROUP = 7        # Debian's lp
NOBODY = 65534

sys.path.insert(0, str(REPO / "tests" / "cases"))
from log_lines import LOG_NAME, PRESSED, RELEASED, TIME_FIELDS, log_name_time, time_of_day_ms  # noqa: E402,F401

SETTINGS_ERROR = "Error in initialization file\nPort address should be an integer number\n"


# -------------------------------------------------------------- namespace --

def _fail_setup(message):
    print(f"linux e2e: {message}", file=sys.stderr)
    sys.exit(1)


def _check_privileges():
    if os.geteuid() != 0:
        print("linux e2e: SKIPPED: these tests need root (a private mount namespace, a FUSE mount); "
              "run them as root, as CI does", file=sys.stderr)
        sys.exit(SKIP)
    if not Path("/dev/fuse").exists():
        _fail_setup("/dev/fuse is missing: the simulated port cannot be mounted")
    for tool in (PROGRAM, SIMULATOR):
        if not tool.exists():
            _fail_setup(f"not built: {tool}")


def _sh(*command):
    subprocess.run([str(c) for c in command], check=True)


def _enter_private_namespace():
    libc = ctypes.CDLL(None, use_errno=True)
    CLONE_NEWNS = 0x00020000
    if libc.unshare(CLONE_NEWNS) != 0:
        _fail_setup(f"unshare(CLONE_NEWNS) failed: {os.strerror(ctypes.get_errno())}")
    # Nothing mounted from here on may reach the machine's own mounts.
    _sh("mount", "--make-rprivate", "/")


def _end_with_parent():
    """In the simulator's process: a test killed by a timeout takes it along."""
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


class SimulatedMachine:
    """The namespace's /proc/sys/dev and /dev, and the simulator on /dev/parport0."""

    def __init__(self):
        _check_privileges()
        _enter_private_namespace()
        self.scratch = Path(tempfile.mkdtemp(prefix="zelk_linux_e2e_"))
        os.chmod(self.scratch, 0o755)
        self.trace = self.scratch / "trace.txt"
        self.trace.touch()
        self.simulator = None
        # Not our output pipes: a simulator left behind must not hold them open.
        self.simulator_errors = open(self.scratch / "simulator-errors.txt", "wb")
        atexit.register(self.stop_simulator)
        _sh("mount", "-t", "tmpfs", "-o", "mode=755", "tmpfs", "/proc/sys/dev")
        self._make_dev()
        self.start_simulator()

    def _make_dev(self):
        stage = self.scratch / "dev"
        stage.mkdir()
        _sh("mount", "-t", "tmpfs", "-o", "mode=755", "tmpfs", stage)
        for node in ("null", "zero", "urandom", "fuse"):
            (stage / node).touch()
            _sh("mount", "--bind", f"/dev/{node}", stage / node)
        # Terminals for the tests of a stopped terminal (os.openpty): the
        # machine's devpts, and ptmx as a link to its own, as containers have it.
        (stage / "pts").mkdir()
        _sh("mount", "--bind", "/dev/pts", stage / "pts")
        (stage / "ptmx").symlink_to("pts/ptmx")
        (stage / "parport0").touch()
        _sh("mount", "--move", stage, "/dev")

    def start_simulator(self, *options):
        """(Re)mounts the simulator over /dev/parport0, owned by root:lp, mode 0660."""
        self.stop_simulator()
        self.simulator = subprocess.Popen(
            [str(SIMULATOR), "--trace", str(self.trace), *options, "/dev/parport0",
             "-o", "allow_other,default_permissions"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=self.simulator_errors,
            preexec_fn=_end_with_parent)
        deadline = time.monotonic() + 10
        while not self._mounted():
            if self.simulator.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("ppdev_sim did not mount /dev/parport0")
            time.sleep(0.01)
        os.chown("/dev/parport0", 0, LP_GROUP)
        os.chmod("/dev/parport0", 0o660)

    def stop_simulator(self):
        if self.simulator is None:
            return
        subprocess.run(["umount", "/dev/parport0"], check=False)
        try:
            self.simulator.wait(5)
        except subprocess.TimeoutExpired:
            self.simulator.kill()
            self.simulator.wait()
        self.simulator = None

    @staticmethod
    def _mounted():
        return any(line.split()[4] == "/dev/parport0" for line in Path("/proc/self/mountinfo").read_text().splitlines())

    def list_ports(self, addresses):
        """The kernel's port list: parport0, parport1... at these base
        addresses ([]: the kernel lists none; None: no parport folder at all)."""
        listing = Path("/proc/sys/dev/parport")
        shutil.rmtree(listing, ignore_errors=True)
        if addresses is None:
            return
        listing.mkdir()
        for number, address in enumerate(addresses):
            port = listing / f"parport{number}"
            port.mkdir()
            # The kernel's format: base and ECR address, in decimal.
            (port / "base-addr").write_text(f"{address}\t0\n")


_machine = None


def machine():
    global _machine
    if _machine is None:
        _machine = SimulatedMachine()
    return _machine


# ------------------------------------------------------------------ trace --

@dataclass(frozen=True)
class PortEvent:
    time: float        # CLOCK_MONOTONIC seconds (same clock as time.monotonic())
    what: str          # PPCLAIM, PPRELEASE, PPWDATA, ...
    byte: int = None   # PPWDATA only
    refused: bool = False


TRACE_LINE = re.compile(r"^(\d+\.\d{9}) ([A-Z]+(?: [a-z]+)*)(?: 0x([0-9a-f]{2}))?( refused)?$")


def read_trace(path):
    events = []
    for line in Path(path).read_text().splitlines():
        m = TRACE_LINE.match(line)
        if not m:
            raise AssertionError(f"malformed trace line {line!r}")
        events.append(PortEvent(float(m.group(1)), m.group(2), int(m.group(3), 16) if m.group(3) else None,
                                bool(m.group(4))))
    return events


# ------------------------------------------------------------------- runs --

@dataclass
class Run:
    args: list
    workdir: Path
    exit_code: int
    stdout: bytes
    stderr: bytes
    started: float          # time.monotonic() just before the start
    trace: list             # [PortEvent]
    files: dict = field(default_factory=dict)   # working directory: name -> content
    started_wall: float = 0.0

    @property
    def writes(self):
        return [e for e in self.trace if e.what == "PPWDATA"]

    @property
    def lines(self):
        """Standard output as lines; LF line ends only."""
        text = self.stdout.decode("latin-1")
        assert "\r" not in text, f"CR in output {self.stdout!r}"
        assert text == "" or text.endswith("\n"), f"unended line in {self.stdout!r}"
        return text.splitlines()

    @property
    def error_lines(self):
        """Standard error as lines; LF line ends only."""
        text = self.stderr.decode("latin-1")
        assert "\r" not in text, f"CR in standard error {self.stderr!r}"
        assert text == "" or text.endswith("\n"), f"unended line in {self.stderr!r}"
        return text.splitlines()

    @property
    def logs(self):
        return {name: content for name, content in self.files.items() if name.startswith("zelk_ctrl-")}

    def describe(self):
        return (f"run {self.args!r}: exit {self.exit_code}, stdout {self.stdout!r}, stderr {self.stderr!r}, "
                f"trace {[(e.what, e.byte) for e in self.trace]!r}, files {sorted(self.files)!r}")


def _no_core_files():
    """In the program's process: signals that dump core (SIGQUIT...) leave none."""
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


def run_program(args, *, settings=None, ports=(0x278,), user=None, groups=(), workdir_mode=0o755,
                settings_mode=0o644, extra_files=None, extra_dirs=(), simulator_options=None, timeout=RUN_TIMEOUT,
                command_prefix=(), preexec=None, stdout=None, while_running=None, env=None, prepare=None):
    """Runs zelk_ctrl once in a fresh working directory.

    settings: text (or bytes) of ./ZELK4p.ini (None: no file).
    ports: base addresses the kernel lists (parport0 is the simulated one);
    [] lists none, None leaves out /proc/sys/dev/parport itself.
    user / groups: run as this uid (its gid as the primary group) with these
    supplementary groups, through setpriv.
    extra_files / extra_dirs: more files (name -> bytes) and folders in the working directory.
    simulator_options: restart the simulator with these options for this run.
    command_prefix: words before the program (nohup, or a shell and its script
    that starts the program as "$0" "$@").
    preexec: called in the child before the program starts (limits, signal dispositions).
    stdout: a descriptor for the program's standard output instead of a captured
    pipe (Run.stdout is then empty); while_running(proc): called once the
    program has started, before it is waited for.
    env: more environment variables for the program (fixed_clock() gives some).
    prepare: called with the working directory just before the start.
    """
    m = machine()
    if simulator_options is not None:
        m.start_simulator(*simulator_options)
    m.list_ports(None if ports is None else list(ports))
    m.trace.write_text("")
    workdir = Path(tempfile.mkdtemp(prefix="run_", dir=m.scratch))
    os.chmod(workdir, workdir_mode)
    if settings is not None:
        (workdir / "ZELK4p.ini").write_bytes(settings.encode("latin-1") if isinstance(settings, str) else settings)
        os.chmod(workdir / "ZELK4p.ini", settings_mode)
    for name, content in (extra_files or {}).items():
        (workdir / name).write_bytes(content)
    for name in extra_dirs:
        (workdir / name).mkdir()
    if prepare is not None:
        prepare(workdir)
    command = [*command_prefix, str(PROGRAM), *args]
    if user is not None:
        supplementary = ["--groups", ",".join(str(g) for g in groups)] if groups else ["--clear-groups"]
        command = ["setpriv", "--reuid", str(user), "--regid", str(user), *supplementary, *command]

    def prepare_child():
        _no_core_files()
        if preexec is not None:
            preexec()

    started_wall = time.time()
    started = time.monotonic()
    with tempfile.TemporaryFile() as errors:
        proc = subprocess.Popen(command, cwd=workdir, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE if stdout is None else stdout, stderr=errors,
                                preexec_fn=prepare_child, env={**os.environ, **(env or {})})
        try:
            if while_running is not None:
                while_running(proc)
            output = proc.communicate(timeout=timeout)[0] if stdout is None else b""
            proc.wait(timeout)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        errors.seek(0)
        error_output = errors.read()
    files = {p.name: p.read_bytes() for p in sorted(workdir.iterdir()) if p.is_file()}
    run = Run(list(args), workdir, proc.returncode, output, error_output, started, read_trace(m.trace), files,
              started_wall)
    if simulator_options is not None:
        m.start_simulator()
    shutil.rmtree(workdir, ignore_errors=True)
    return run


def fixed_clock(unix_ms):
    """Environment for a run whose wall clock stands still at this Unix time
    in milliseconds (fixed_wall_clock.cpp, preloaded)."""
    return {"LD_PRELOAD": str(FIXED_CLOCK), "ZELK_TEST_WALL_CLOCK_MS": str(unix_ms)}


def run_together(arg_lists, *, env=None, prepare=None, timeout=RUN_TIMEOUT):
    """Starts one zelk_ctrl run per argument list at once, all in one fresh
    working directory (the kernel lists the simulated port at 0x278), and
    waits for them all. Returns ([(exit code, stdout, stderr)], files of the
    working directory: name -> content)."""
    m = machine()
    m.list_ports([0x278])
    workdir = Path(tempfile.mkdtemp(prefix="together_", dir=m.scratch))
    os.chmod(workdir, 0o755)
    if prepare is not None:
        prepare(workdir)
    procs = [subprocess.Popen([str(PROGRAM), *args], cwd=workdir, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, env={**os.environ, **(env or {})}) for args in arg_lists]
    results = []
    for proc in procs:
        stdout, stderr = proc.communicate(timeout=timeout)
        results.append((proc.returncode, stdout, stderr))
    files = {p.name: p.read_bytes() for p in sorted(workdir.iterdir()) if p.is_file()}
    shutil.rmtree(workdir, ignore_errors=True)
    return results, files


def ini(value, section="zelk control", key="port address"):
    return f"[{section}]\n{key}={value}\n"


# ----------------------------------------------------------------- checks --

class LinuxProgramTestCase(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        machine()

    def assertExit(self, run, status):
        self.assertEqual(run.exit_code, status, run.describe())

    def assertNothingWritten(self, run):
        self.assertEqual(run.writes, [], run.describe())

    def assertOnePress(self, run, button):
        """The press byte, then 255 about 100 ms later, both inside one claim
        of the port that is released afterwards. Returns the two writes."""
        self.assertEqual([(w.byte, w.refused) for w in run.writes], [(BUTTON_BYTES[button], False), (0xFF, False)],
                         run.describe())
        press, release = run.writes
        held_ms = (release.time - press.time) * 1000
        self.assertGreaterEqual(held_ms, HOLD_MS, run.describe())
        self.assertLess(held_ms, HOLD_MS + HOLD_LATE_MS, run.describe())
        events = [e.what for e in run.trace if e.what != "SIGNAL"]  # the signals the simulator sent
        last_claim = len(events) - 1 - events[::-1].index("PPCLAIM")
        self.assertEqual(events[last_claim:], ["PPCLAIM", "PPWDATA", "PPWDATA", "PPRELEASE"], run.describe())
        return press, release
