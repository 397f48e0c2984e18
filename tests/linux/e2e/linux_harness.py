"""Runs the Linux zelk_ctrl against the simulated ppdev port.

On import the test process moves into a private mount namespace of its own
(the machine's mounts and its /dev are never changed) and builds there:
  - a tmpfs over /proc/sys/dev with parport/parportN/base-addr files, which is
    where the program finds the kernel's ports;
  - a tmpfs /dev holding only null, zero, full, urandom, fuse and pts (bound
    from the real ones), ptmx (a link to pts/ptmx) and parport0, an empty
    file over which ppdev_sim (FUSE) is mounted; a run may add parport1...,
    each with a simulator and a trace of its own.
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
import fcntl
import os
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest
from dataclasses import dataclass, field
from pathlib import Path

REPO = Path(__file__).resolve().parents[3]
BUILD = Path(os.environ.get("ZELK_TEST_LINUX_BUILD", REPO / "build" / "native"))
PROGRAM = Path(os.environ.get("ZELK_TEST_LINUX_PROGRAM", BUILD / "src" / "linux" / "zelk_ctrl"))
SIMULATOR = Path(os.environ.get("ZELK_TEST_LINUX_SIMULATOR", BUILD / "sim" / "ppdev" / "ppdev_sim"))
FIXED_CLOCK = Path(os.environ.get("ZELK_TEST_LINUX_FIXED_CLOCK", BUILD / "tests" / "linux" / "fixed_wall_clock.so"))
FAILING_CALLS = Path(os.environ.get("ZELK_TEST_LINUX_FAILING_CALLS", BUILD / "tests" / "linux" / "failing_calls.so"))
STALL_FS = Path(os.environ.get("ZELK_TEST_LINUX_STALL_FS", BUILD / "sim" / "stall_fs" / "stall_fs"))
RUN_TIMEOUT = 30
SKIP = 77  # CTest SKIP_RETURN_CODE

HOLD_MS = 100
# The hold ends at an absolute deadline; the release write then crosses FUSE.
# More than this past the deadline is a fault, not scheduling noise.
HOLD_LATE_MS = float(os.environ.get("ZELK_TEST_LINUX_HOLD_LATE_MS", "50"))
# On a busy machine any timer is late. A plain 100 ms timer runs beside the
# program all the time (TimerFloor); a hold is allowed its lateness on top
# of the worst lateness that timer saw during the hold, but never 90 ms or
# more, so a doubled hold fails however busy the machine is. A hold late
# even so is tried again (late_tries.py): only one late every time fails.
LATEST_ALLOWED_MS = 90
BUTTON_BYTES = {1: 0xFE, 2: 0xFD, 3: 0xFB, 4: 0xF7, 5: 0xEF, 6: 0xDF, 7: 0xBF, 8: 0x7F}
LP_GROUP = 7        # Debian's lp
NOBODY = 65534

sys.path.insert(0, str(REPO / "tests" / "cases"))
from log_lines import LOG_NAME, PRESSED, RELEASED, TIME_FIELDS, log_name_time, time_of_day_ms  # noqa: E402,F401
from late_tries import Late, TriedAgainWhenLate, assert_in_time  # noqa: E402,F401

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
    for tool in (PROGRAM, SIMULATOR, STALL_FS, FAILING_CALLS, FIXED_CLOCK):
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
    """The namespace's /proc/sys/dev and /dev, and the simulators on
    /dev/parport0 (always) and on other nodes a run asks for."""

    def __init__(self):
        _check_privileges()
        _enter_private_namespace()
        self.scratch = Path(tempfile.mkdtemp(prefix="zelk_linux_e2e_"))
        os.chmod(self.scratch, 0o755)
        self.trace = self.scratch / "trace.txt"
        self.trace.touch()
        self.simulators = {}   # node name (parport0) -> process
        # Not our output pipes: a simulator left behind must not hold them open.
        self.simulator_errors = open(self.scratch / "simulator-errors.txt", "wb")
        atexit.register(self.stop_all_simulators)
        _sh("mount", "-t", "tmpfs", "-o", "mode=755", "tmpfs", "/proc/sys/dev")
        self._make_dev()
        self.start_simulator()

    def _make_dev(self):
        stage = self.scratch / "dev"
        stage.mkdir()
        _sh("mount", "-t", "tmpfs", "-o", "mode=755", "tmpfs", stage)
        for node in ("null", "zero", "full", "urandom", "fuse"):
            (stage / node).touch()
            _sh("mount", "--bind", f"/dev/{node}", stage / node)
        # Terminals for the tests of a stopped terminal (os.openpty): the
        # machine's devpts, and ptmx as a link to its own, as containers have it.
        (stage / "pts").mkdir()
        _sh("mount", "--bind", "/dev/pts", stage / "pts")
        (stage / "ptmx").symlink_to("pts/ptmx")
        (stage / "parport0").touch()
        _sh("mount", "--move", stage, "/dev")

    @property
    def simulator(self):
        return self.simulators.get("parport0")

    def trace_of(self, node="parport0"):
        """The trace file of the simulator on /dev/<node>."""
        return self.trace if node == "parport0" else self.scratch / f"trace-{node}.txt"

    def start_simulator(self, *options, node="parport0"):
        """(Re)mounts a simulator over /dev/<node> (made if missing), owned by
        root:lp, mode 0660, tracing into trace_of(node)."""
        self.stop_simulator(node)
        device = Path("/dev") / node
        device.touch()
        self.trace_of(node).touch()
        process = subprocess.Popen(
            [str(SIMULATOR), "--trace", str(self.trace_of(node)), *options, str(device),
             "-o", "allow_other,default_permissions"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=self.simulator_errors,
            preexec_fn=_end_with_parent)
        self.simulators[node] = process
        deadline = time.monotonic() + 10
        while not _mounted(device):
            if process.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError(f"ppdev_sim did not mount {device}")
            time.sleep(0.01)
        os.chown(device, 0, LP_GROUP)
        os.chmod(device, 0o660)

    def stop_simulator(self, node="parport0"):
        process = self.simulators.pop(node, None)
        if process is None:
            return
        device = f"/dev/{node}"
        if subprocess.run(["umount", device], capture_output=True).returncode != 0:
            # Busy: a process of an earlier run still has it open. It is
            # ended; a mount that stays busy even so is let go of lazily, so
            # the next simulator always starts on a node of its own.
            self.end_leftovers(node)
            if subprocess.run(["umount", device], capture_output=True).returncode != 0:
                subprocess.run(["umount", "-l", device], check=False)
        try:
            process.wait(5)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()

    def leftovers(self, node):
        """The processes of this namespace, other than this test and the
        simulators, that have /dev/<node> open: what earlier runs left."""
        device = f"/dev/{node}"
        namespace = os.readlink("/proc/self/ns/mnt")
        ours = {os.getpid(), *(p.pid for p in self.simulators.values())}
        found = []
        for entry in os.scandir("/proc"):
            if not entry.name.isdigit() or int(entry.name) in ours:
                continue
            try:
                if os.readlink(f"/proc/{entry.name}/ns/mnt") != namespace:
                    continue
                if any(os.readlink(fd.path) == device for fd in os.scandir(f"/proc/{entry.name}/fd")):
                    found.append(int(entry.name))
            except OSError:
                continue  # gone meanwhile
        return found

    def end_leftovers(self, node, grace_s=1.0):
        """Gives what earlier runs left on /dev/<node> (a releaser finishing
        its work) a moment to end, then ends it, and says so."""
        wait_until(lambda: not self.leftovers(node), grace_s, 0.01)
        for pid in self.leftovers(node):
            try:
                name = Path(f"/proc/{pid}/comm").read_text().strip()
                os.kill(pid, signal.SIGKILL)
            except OSError:
                continue
            print(f"linux e2e: ended {name} ({pid}), left by an earlier run with /dev/{node} open",
                  file=sys.stderr)
        wait_until(lambda: not self.leftovers(node), 5, 0.01)

    def clean_port(self):
        """Every case starts from a clean simulated port: nothing left by an
        earlier run holds parport0, and its simulator runs, restarted
        (fresh state) when it had to be cleaned or had ended."""
        process = self.simulator
        if process is None or process.poll() is not None or self.leftovers("parport0"):
            self.end_leftovers("parport0")
            self.start_simulator()

    def remove_node(self, node):
        """Unmounts the simulator of /dev/<node> and removes the node (never parport0)."""
        assert node != "parport0"
        self.stop_simulator(node)
        Path("/dev", node).unlink(missing_ok=True)

    def stop_all_simulators(self):
        for node in list(self.simulators):
            self.stop_simulator(node)

    def list_ports(self, addresses):
        """The kernel's port list: parport0, parport1... at these base
        addresses ([]: the kernel lists none; None: no parport folder at all).
        An address of UNREADABLE lists a port whose base-addr cannot be read
        (a folder in its place: reading it fails with EISDIR); a text (str)
        is that port's base-addr file as it is."""
        listing = Path("/proc/sys/dev/parport")
        shutil.rmtree(listing, ignore_errors=True)
        if addresses is None:
            return
        listing.mkdir()
        for number, address in enumerate(addresses):
            port = listing / f"parport{number}"
            port.mkdir()
            if address is UNREADABLE:
                (port / "base-addr").mkdir()
                continue
            if isinstance(address, str):
                (port / "base-addr").write_text(address)
                continue
            # The kernel's format: base and ECR address, in decimal.
            (port / "base-addr").write_text(f"{address}\t0\n")


UNREADABLE = object()   # in a port list: a port whose base-addr cannot be read


def _mounted(path):
    return any(line.split()[4] == str(path) for line in Path("/proc/self/mountinfo").read_text().splitlines())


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
    what: str          # PPCLAIM, PPRELEASE, PPWDATA, WRITE, SIGNAL, ...
    byte: int = None   # PPWDATA and SIGNAL: the byte (WRITE: the first one)
    refused: bool = False
    data: bytes = b""  # WRITE: every byte of the call
    writer: str = None  # PPWDATA with ppdev_sim --trace-writers: the writing process's name


TRACE_LINE = re.compile(r"^(\d+\.\d{9}) ([A-Z]+(?: [a-z]+)*)((?: 0x[0-9a-f]{2})*)( refused)?(?: by (.+))?$")


def read_trace(path):
    events = []
    for line in Path(path).read_text().splitlines():
        m = TRACE_LINE.match(line)
        if not m:
            raise AssertionError(f"malformed trace line {line!r}")
        data = bytes(int(word, 16) for word in m.group(3).split())
        events.append(PortEvent(float(m.group(1)), m.group(2), data[0] if data else None, bool(m.group(4)), data,
                                m.group(5)))
    return events


# ------------------------------------------------------------------- runs --

def _ended_lines(data, stream):
    """`data` as lines, each ended by LF alone (no CR, no unended last line)."""
    text = data.decode("latin-1")
    assert "\r" not in text, f"CR in {stream} {data!r}"
    assert text == "" or text.endswith("\n"), f"unended line in {data!r}"
    return text.splitlines()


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
    traces: dict = field(default_factory=dict)  # node (parport0, parport1...) -> [PortEvent]

    @property
    def writes(self):
        return [e for e in self.trace if e.what == "PPWDATA"]

    @property
    def lines(self):
        """Standard output as lines; LF line ends only."""
        return _ended_lines(self.stdout, "output")

    @property
    def error_lines(self):
        """Standard error as lines; LF line ends only."""
        return _ended_lines(self.stderr, "standard error")

    @property
    def logs(self):
        return {name: content for name, content in self.files.items() if name.startswith("zelk_ctrl-")}

    def describe(self):
        def shown(trace):
            return [(e.what + (" refused" if e.refused else ""), e.byte) for e in trace]

        others = "".join(f", {node} {shown(trace)!r}" for node, trace in self.traces.items() if node != "parport0")
        return (f"run {self.args!r}: exit {self.exit_code}, stdout {self.stdout!r}, stderr {self.stderr!r}, "
                f"trace {shown(self.trace)!r}{others}, files {sorted(self.files)!r}")


def _no_core_files():
    """In the program's process: signals that dump core (SIGQUIT...) leave none."""
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


def run_program(args, *, settings=None, ports=(0x278,), user=None, groups=(), workdir_mode=0o755,
                settings_mode=0o644, extra_files=None, extra_dirs=(), simulator_options=None, timeout=RUN_TIMEOUT,
                command_prefix=(), preexec=None, stdout=None, while_running=None, env=None, prepare=None,
                nodes=None, without_raw_io=False, stdin=subprocess.DEVNULL, stderr=None, program=None):
    """Runs zelk_ctrl (or `program`, another press for a benchmark to set beside it) once in a fresh
    working directory.

    settings: text (or bytes) of ./ZELK4p.ini (None: no file).
    ports: base addresses the kernel lists (parport0 is the simulated one);
    [] lists none, None leaves out /proc/sys/dev/parport itself; UNREADABLE
    lists a port whose base-addr cannot be read.
    nodes: more simulated ports for this run, node name (parport1) -> its
    simulator's options; mounted before the run, removed after it. Their
    traces are in Run.traces, beside parport0's (Run.trace).
    without_raw_io: run without CAP_SYS_RAWIO, so that a program that tried
    raw port I/O (ioperm, /dev/port) could never reach the machine's own ports.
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
    stdin: the program's standard input (default /dev/null); stderr: a
    descriptor for its standard error instead of a captured file (Run.stderr
    is then empty).
    """
    m = machine()
    if simulator_options is not None:
        m.start_simulator(*simulator_options)
    else:
        m.clean_port()
    m.list_ports(None if ports is None else list(ports))
    m.trace.write_text("")
    for node, options in (nodes or {}).items():
        m.start_simulator(*options, node=node)
        m.trace_of(node).write_text("")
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
    command = [*command_prefix, str(program or PROGRAM), *args]
    if user is not None:
        supplementary = ["--groups", ",".join(str(g) for g in groups)] if groups else ["--clear-groups"]
        command = ["setpriv", "--reuid", str(user), "--regid", str(user), *supplementary, *command]
    if without_raw_io:
        command = ["setpriv", "--inh-caps=-sys_rawio", "--bounding-set=-sys_rawio", *command]

    def prepare_child():
        _no_core_files()
        if preexec is not None:
            preexec()

    started_wall = time.time()
    started = time.monotonic()
    with tempfile.TemporaryFile() as errors:
        proc = subprocess.Popen(command, cwd=workdir, stdin=stdin,
                                stdout=subprocess.PIPE if stdout is None else stdout,
                                stderr=errors if stderr is None else stderr,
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
    for node in ["parport0", *(nodes or {})]:
        wait_until(lambda: not claim_left_open(read_trace(m.trace_of(node))), CLOSE_SETTLE_S, 0.005)
    traces = {node: read_trace(m.trace_of(node)) for node in ["parport0", *(nodes or {})]}
    run = Run(list(args), workdir, proc.returncode, output, error_output, started, traces["parport0"], files,
              started_wall, traces)
    for node in nodes or {}:
        m.remove_node(node)
    if simulator_options is not None:
        m.start_simulator()
    shutil.rmtree(workdir, ignore_errors=True)
    return run


# A descriptor closed by a process's end reaches the simulator as a request
# of its own a moment later ("CLOSE while claimed"), on a busy machine well
# after the process is gone: a run's trace is read once its last claim is
# given back, or after this long.
CLOSE_SETTLE_S = 2


def claim_left_open(events):
    """Whether the trace's last claim has not been given back (yet)."""
    claimed = False
    for event in events:
        if event.what == "PPCLAIM" and not event.refused:
            claimed = True
        elif event.what in ("PPRELEASE", "CLOSE while claimed"):
            claimed = False
    return claimed


def fixed_clock(unix_ms):
    """Environment for a run whose wall clock stands still at this Unix time
    in milliseconds (fixed_wall_clock.cpp, preloaded)."""
    return {"LD_PRELOAD": str(FIXED_CLOCK), "ZELK_TEST_WALL_CLOCK_MS": str(unix_ms)}


def trace_once(condition, node="parport0", deadline_s=2):
    """parport0's (or `node`'s) trace once condition(events) holds, or as it
    is at the deadline: what a process left behind by the run (one that
    outlives it) writes after the run's end."""
    events = []

    def holds():
        events[:] = read_trace(machine().trace_of(node))
        return condition(events)

    wait_until(holds, deadline_s)
    return events


def failing_calls(mode):
    """Environment for a run whose calls fail from outside (failing_calls.cpp,
    preloaded): "memory-after-press" or "timer-never-armed"."""
    return {"LD_PRELOAD": str(FAILING_CALLS), "ZELK_TEST_FAILING_CALLS": mode}


def wait_until(condition, deadline_s=10, step_s=0.002):
    """Polls condition() until it is true (returned) or the deadline passes (False)."""
    deadline = time.monotonic() + deadline_s
    while True:
        result = condition()
        if result or time.monotonic() > deadline:
            return result
        time.sleep(step_s)


PPCLAIM = 0x708B    # _IO('p', 0x8b)
PPRELEASE = 0x708C  # _IO('p', 0x8c)


class HeldPort:
    """A simulated port claimed through a descriptor of the test's own, as
    another program would hold it."""

    def __init__(self, node="parport0"):
        self.node = node
        self.descriptor = None

    def __enter__(self):
        self.descriptor = os.open(f"/dev/{self.node}", os.O_RDWR)
        fcntl.ioctl(self.descriptor, PPCLAIM)
        return self

    def release(self):
        if self.descriptor is not None:
            fcntl.ioctl(self.descriptor, PPRELEASE)
            os.close(self.descriptor)
            self.descriptor = None

    def __exit__(self, *exception):
        self.release()


@dataclass(frozen=True)
class ShareEvent:
    time: float      # CLOCK_MONOTONIC seconds
    what: str        # WRITE, STALLED, RESUMED, INTERRUPTED
    size: int = None


SHARE_LINE = re.compile(r"^(\d+\.\d{9}) ([A-Z]+)(?: 0x([0-9a-f]{2}))?$")


class StallingShare:
    """stall_fs mounted on a fresh folder: a share whose writes hang
    (sim/stall_fs). Use as a context manager; path is the folder.
    stall_on: only writes to a file that has been sent this text stall
    (None: every write); stall_for: a stalled write goes on after that
    many seconds (None: until release()); interruptible: a signal to the
    writer ends its stalled write with EINTR."""

    def __init__(self, stall_on=None, stall_for=None, interruptible=False):
        m = machine()
        self.path = Path(tempfile.mkdtemp(prefix="share_", dir=m.scratch))
        os.chmod(self.path, 0o777)
        self.trace_path = self.path.with_name(self.path.name + "-trace.txt")
        self.trace_path.touch()
        self.options = ([] if stall_on is None else ["--stall-on", stall_on]) + \
            ([] if stall_for is None else ["--stall-for", str(stall_for)]) + \
            (["--interruptible"] if interruptible else [])
        self.process = None

    def __enter__(self):
        self.process = subprocess.Popen(
            [str(STALL_FS), "--trace", str(self.trace_path), *self.options, str(self.path),
             "-o", "allow_other"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=machine().simulator_errors,
            preexec_fn=_end_with_parent)
        if not wait_until(lambda: _mounted(self.path) or self.process.poll() is not None) or \
                self.process.poll() is not None:
            raise RuntimeError(f"stall_fs did not mount {self.path}")
        return self

    def release(self):
        """Every stalled write goes through, and every later one."""
        self.process.send_signal(signal.SIGUSR1)

    def events(self):
        events = []
        for line in self.trace_path.read_text().splitlines():
            m = SHARE_LINE.match(line)
            if not m:
                raise AssertionError(f"malformed stall_fs trace line {line!r}")
            events.append(ShareEvent(float(m.group(1)), m.group(2), int(m.group(3), 16) if m.group(3) else None))
        return events

    def stalled(self):
        """The STALLED event of a write still held, if one is."""
        held = None
        for event in self.events():
            if event.what == "STALLED":
                held = event
            elif event.what in ("RESUMED", "INTERRUPTED"):
                held = None
        return held

    def __exit__(self, *exception):
        self.release()
        subprocess.run(["umount", "-l", str(self.path)], check=False)
        try:
            self.process.wait(5)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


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

class TimerFloor:
    """A plain timer, beside the program's runs: 100 ms sleeps on the
    monotonic clock, each noted with how late it woke."""

    def __init__(self):
        self.samples = []  # (start, end) of each sleep, monotonic seconds
        self._lock = threading.Lock()
        threading.Thread(target=self._run, daemon=True).start()

    def _run(self):
        while True:
            start = time.monotonic()
            time.sleep(HOLD_MS / 1000)
            with self._lock:
                self.samples.append((start, time.monotonic()))
                del self.samples[:-3000]

    def lateness_ms(self, begin, end):
        """The worst lateness of the plain timer's sleeps that overlapped
        [begin, end], in ms (0 when none did)."""
        with self._lock:
            overlapping = [(b, e) for b, e in self.samples if b < end and e > begin]
        return max([(e - b) * 1000 - HOLD_MS for b, e in overlapping], default=0.0)


_timer_floor = None


def allowed_lateness_ms(begin, end):
    """HOLD_LATE_MS, plus what the machine's own timer lost meanwhile, below LATEST_ALLOWED_MS."""
    floor = _timer_floor.lateness_ms(begin, end) if _timer_floor is not None else 0.0
    return max(HOLD_LATE_MS, min(LATEST_ALLOWED_MS, HOLD_LATE_MS + floor))


class LinuxProgramTestCase(TriedAgainWhenLate):
    @classmethod
    def setUpClass(cls):
        global _timer_floor
        machine()
        if _timer_floor is None:
            _timer_floor = TimerFloor()

    def run_ending(self, args, timeout=5, **options):
        """run_program, where a program still running at the timeout (killed
        then) fails the test with what its port saw, instead of an error."""
        try:
            return run_program(args, timeout=timeout, **options)
        except subprocess.TimeoutExpired:
            trace = [(e.what + (" refused" if e.refused else ""), e.byte) for e in read_trace(machine().trace)]
            self.fail(f"run {args!r} did not end within {timeout} s (killed); port trace {trace!r}")

    def assertExit(self, run, status):
        self.assertEqual(run.exit_code, status, run.describe())

    def assertNothingWritten(self, run):
        self.assertEqual(run.writes, [], run.describe())

    def assertHeldOrSaid(self, run, press, release):
        """Released in time after the press write; a run that succeeded held
        the whole interval, one that did not says why on standard error."""
        held_ms = (release.time - press.time) * 1000
        late_ms = allowed_lateness_ms(press.time, release.time)
        assert_in_time(held_ms, HOLD_MS + late_ms, f"the hold (allowed {late_ms:.1f} ms late) {run.describe()}")
        if run.exit_code == 0:
            self.assertGreaterEqual(held_ms, HOLD_MS, run.describe())
        else:
            self.assertTrue(run.error_lines and run.error_lines[0].startswith("zelk_ctrl: "), run.describe())

    def assertOnePress(self, run, button, node="parport0"):
        """The press byte, then 255 about 100 ms later, both inside one claim
        of the port (parport0, or `node`) that is released afterwards.
        Returns the two writes."""
        trace = run.traces[node]
        writes = [e for e in trace if e.what == "PPWDATA"]
        self.assertEqual([(w.byte, w.refused) for w in writes], [(BUTTON_BYTES[button], False), (0xFF, False)],
                         run.describe())
        press, release = writes
        held_ms = (release.time - press.time) * 1000
        self.assertGreaterEqual(held_ms, HOLD_MS, run.describe())
        late_ms = allowed_lateness_ms(press.time, release.time)
        assert_in_time(held_ms, HOLD_MS + late_ms, f"the hold (allowed {late_ms:.1f} ms late) {run.describe()}")
        # Not the signals the simulator sent, nor opens and plain closes (--trace-open).
        events = [e.what for e in trace if e.what not in ("SIGNAL", "OPEN", "CLOSE")]
        last_claim = len(events) - 1 - events[::-1].index("PPCLAIM")
        self.assertEqual(events[last_claim:], ["PPCLAIM", "PPWDATA", "PPWDATA", "PPRELEASE"], run.describe())
        return press, release
