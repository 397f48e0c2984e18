"""Runs zelk_ctrl and its helpers under Wine for the end-to-end tests.

Every run gets its own temporary folder: the program and a port library are
copied into it (or not, as the case asks), the settings file is written into
the working directory, and the port simulator's trace file lies beside it.
Standard output is kept as bytes so that line ends can be checked.

Paths come from the environment (CTest sets them) and default to the build
tree that Wine runs here (i686, the product, unless the kernel cannot run
32-bit programs), so a test file can also be run by hand:
    python3 tests/windows/e2e/test_profile_mode.py -v
"""
import datetime
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
import unittest
from dataclasses import dataclass, field
from pathlib import Path

REPO = Path(__file__).resolve().parents[3]


def _wine_build():
    """The Windows build that Wine runs here: i686, or x86_64 on a kernel
    without 32-bit programs."""
    return subprocess.run([str(REPO / "scripts" / "wine-build")], capture_output=True, text=True).stdout.strip()


BUILD = Path(os.environ.get("ZELK_TEST_BUILD") or REPO / "build" / _wine_build())


def _path(variable, default):
    return Path(os.environ.get(variable, default))


PROGRAM = _path("ZELK_TEST_PROGRAM", BUILD / "src" / "windows" / "zelk_ctrl.exe")
SIMULATOR = _path("ZELK_TEST_SIMULATOR", BUILD / "sim" / "inpout32.dll")
SIMULATOR_NO_OUT32 = _path("ZELK_TEST_SIMULATOR_NO_OUT32", BUILD / "sim" / "no_out32" / "inpout32.dll")
SIMULATOR_NO_INP32 = _path("ZELK_TEST_SIMULATOR_NO_INP32", BUILD / "sim" / "no_inp32" / "inpout32.dll")
SIMULATOR_REFUSING_WINDOW = _path("ZELK_TEST_SIMULATOR_REFUSING_WINDOW",
                                  BUILD / "tests" / "windows" / "tools" / "refusing_window" / "inpout32.dll")
SIMULATOR_HOLD_FAULT = _path("ZELK_TEST_SIMULATOR_HOLD_FAULT", BUILD / "tests" / "windows" / "tools" / "hold_fault" / "inpout32.dll")
WINPROBE = _path("ZELK_TEST_WINPROBE", BUILD / "tests" / "windows" / "tools" / "winprobe.exe")
LIBRARY_SEARCH_PROBE = _path("ZELK_TEST_LIBRARY_SEARCH_PROBE", BUILD / "tests" / "windows" / "tools" / "library_search_probe.exe")
SIMDRIVE = _path("ZELK_TEST_SIMDRIVE", BUILD / "tests" / "windows" / "tools" / "simdrive.exe")
PROBE_TARGET = _path("ZELK_TEST_PROBE_TARGET", BUILD / "tests" / "windows" / "tools" / "probe_target.exe")
TIMER_FLOOR = _path("ZELK_TEST_TIMER_FLOOR", BUILD / "tests" / "windows" / "tools" / "timer_floor.exe")
WINE_RUN = _path("ZELK_TEST_WINE_RUN", REPO / "scripts" / "wine-run")


def program_width(path):
    """"32-bit" or "64-bit", from the machine field of a Windows program's PE header."""
    with open(path, "rb") as image:
        header = image.read(4096)
    at = int.from_bytes(header[0x3C:0x40], "little")
    machine = int.from_bytes(header[at + 4:at + 6], "little")
    return {0x14C: "32-bit", 0x8664: "64-bit"}.get(machine, f"machine 0x{machine:04x}")


# Which width this run tests, in every test's output: the product (32-bit),
# or its 64-bit build where the kernel runs no 32-bit programs.
if PROGRAM.exists():
    print(f"Windows tests: {PROGRAM} ({program_width(PROGRAM)}) under Wine", file=sys.stderr)

# Generous: the first Wine start of a fresh prefix takes a while.
RUN_TIMEOUT = float(os.environ.get("ZELK_TEST_RUN_TIMEOUT", "60"))
BOX_TIMEOUT = float(os.environ.get("ZELK_TEST_BOX_TIMEOUT", "30"))
KEEP = os.environ.get("ZELK_TEST_KEEP") == "1"  # keep the run folders for a post-mortem

CRLF = b"\r\n"

sys.path.insert(0, str(REPO / "tests" / "cases"))
from cases import (command_line_cases, command_line_texts, fits_an_ini_value,  # noqa: E402,F401  (shared tables)
                   number_cases)
from log_lines import LOG_NAME, PRESSED, RELEASED, TIME_FIELDS, log_name_time, time_of_day_ms  # noqa: E402,F401

# ---------------------------------------------------------------- display --

_own_xvfb = None


def ensure_display():
    """Every Wine run gets a display: a message box needs one to stay up
    (and so to be seen), and mixing runs with and without a display in one
    Wine prefix confuses its desktop process. scripts/test.sh provides one;
    otherwise start a private Xvfb for this test process."""
    global _own_xvfb
    if os.environ.get("DISPLAY"):
        return os.environ["DISPLAY"]
    for number in range(140, 200):
        if not Path(f"/tmp/.X11-unix/X{number}").exists() and not Path(f"/tmp/.X{number}-lock").exists():
            break
    else:
        raise RuntimeError("no free X display number")
    _own_xvfb = subprocess.Popen(["Xvfb", f":{number}", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 10
    while not Path(f"/tmp/.X11-unix/X{number}").exists():
        if _own_xvfb.poll() is not None or time.monotonic() > deadline:
            raise RuntimeError("Xvfb did not start")
        time.sleep(0.05)
    os.environ["DISPLAY"] = f":{number}"
    import atexit
    atexit.register(_stop_own_xvfb)
    return os.environ["DISPLAY"]


def _stop_own_xvfb():
    if _own_xvfb and _own_xvfb.poll() is None:
        _own_xvfb.terminate()
        try:
            _own_xvfb.wait(5)
        except subprocess.TimeoutExpired:
            _own_xvfb.kill()


def wine_command(exe, *args):
    return [str(WINE_RUN), str(exe), *[str(a) for a in args]]


def run_captured(command, *, timeout, cwd=None, env=None):
    """Runs a Wine command to its end and returns (exit code, stdout, stderr).

    Output goes through files, not pipes: a wineserver or desktop process that
    the run starts inherits the descriptors and keeps a pipe open for seconds
    after the program itself has ended."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        proc = subprocess.Popen(command, cwd=cwd, env=env, stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                start_new_session=True)
        try:
            code = proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            _kill(proc)
            proc.wait()
            raise
        out.seek(0)
        err.seek(0)
        return code, out.read(), err.read()


def windows_path(path):
    """The Wine name of a host file (Wine maps / to drive Z:)."""
    return "Z:" + str(Path(path).resolve()).replace("/", "\\")


# ------------------------------------------------------------------ trace --

@dataclass(frozen=True)
class PortWrite:
    time: float      # seconds since the Unix epoch
    address: int     # 16 bits
    byte: int        # 8 bits


TRACE_LINE = re.compile(rb"^(\d+\.\d{6}) Out32 0x([0-9a-f]{4}) 0x([0-9a-f]{2})$")


def read_trace(path):
    """Parses the simulator's trace; a line of another form fails loudly."""
    if not Path(path).exists():
        return []
    writes = []
    for line in Path(path).read_bytes().split(b"\n"):
        if not line:
            continue
        m = TRACE_LINE.match(line)
        if not m:
            raise AssertionError(f"malformed trace line {line!r}")
        writes.append(PortWrite(float(m.group(1)), int(m.group(2), 16), int(m.group(3), 16)))
    return writes


def read_unloads(path):
    """The simulator's unload records, in order."""
    return Path(path).read_text().splitlines() if Path(path).exists() else []


# ---------------------------------------------------------------- winprobe --

def unescape(value):
    """Reverses winprobe's escaping of \\\\, \\n, \\r, \\t and \\xNN."""
    out, i = [], 0
    while i < len(value):
        c = value[i]
        if c == "\\" and i + 1 < len(value):
            n = value[i + 1]
            if n in "\\nrt":
                out.append({"\\": "\\", "n": "\n", "r": "\r", "t": "\t"}[n])
                i += 2
                continue
            if n == "x" and i + 3 < len(value):
                out.append(chr(int(value[i + 2:i + 4], 16)))
                i += 4
                continue
        out.append(c)
        i += 1
    return "".join(out)


@dataclass
class ProbeResult:
    exit_code: int
    values: dict          # key -> unescaped text
    stderr: str

    def __getitem__(self, key):
        return self.values[key]

    def get(self, key, default=None):
        return self.values.get(key, default)


def winprobe(*args, timeout=60):
    ensure_display()
    for _ in range(2):
        code, out, err = run_captured(wine_command(WINPROBE, *args), timeout=timeout)
        # winprobe says why on standard error whenever it fails: a failure
        # with no word at all is Wine's own start-up going wrong (seen once
        # in a loaded run), so the probe is tried once more.
        if code == 0 or out or err:
            break
    values = {}
    for line in out.decode("utf-8", "replace").splitlines():
        key, sep, value = line.partition("=")
        if sep:
            values[key] = unescape(value)
    return ProbeResult(code, values, err.decode("utf-8", "replace"))


# Exit status of a winprobe command whose input went out but lost a modifier
# key on the way (Shift or Ctrl dropped by Wine, now and then, on a loaded machine).
MODIFIERS_LOST = 3


def until_arrived(attempt, what, timeout=90):
    """Synthesized input under Wine now and then loses a modifier key on a
    loaded machine. attempt() sends the input and returns None once it
    arrived as meant, else what it saw instead; it is tried again until the
    deadline, then the last sighting fails the test."""
    deadline = time.monotonic() + timeout
    seen = []
    while True:
        outcome = attempt()
        if outcome is None:
            return
        seen.append(outcome)
        if time.monotonic() > deadline:
            raise AssertionError(f"{what}: never arrived as meant within {timeout} s; seen {seen}")


# ------------------------------------------------------------------- runs --

LIBRARY_CHOICES = ("simulator", "none", "no_out32", "no_inp32", "refusing_window", "hold_fault", "workdir_only")
# The simulator variants that may lie beside the program.
LIBRARY_FILES = {"simulator": SIMULATOR, "no_out32": SIMULATOR_NO_OUT32, "no_inp32": SIMULATOR_NO_INP32,
                 "refusing_window": SIMULATOR_REFUSING_WINDOW, "hold_fault": SIMULATOR_HOLD_FAULT}


@dataclass
class Run:
    args: list
    root: Path           # the run's temporary folder
    workdir: Path        # the program's current directory
    exit_code: int
    stdout: bytes
    stderr: bytes
    started: float       # host time.time() just before the start
    ended: float         # host time.time() once the process had ended
    trace: list          # [PortWrite]
    unloads: list        # how the simulator was unloaded: "released" (FreeLibrary) or "process exit"
    timed_out: bool = False
    boxes: list = field(default_factory=list)  # [ProbeResult] of the message boxes met
    logs: dict = field(default_factory=dict)   # log file name -> content, in name order
    files: dict = field(default_factory=dict)  # every file of the working directory -> content

    @property
    def lines(self):
        """Standard output split into lines; every line must end in CRLF."""
        if not self.stdout:
            return []
        assert self.stdout.endswith(CRLF), f"output does not end with CRLF: {self.stdout!r}"
        body = self.stdout[:-2].split(CRLF)
        for line in body:
            assert b"\n" not in line and b"\r" not in line, f"bare line end in {self.stdout!r}"
        return [line.decode("latin-1") for line in body]

    def describe(self):
        return (f"run {self.args!r}: exit {self.exit_code}, timed out {self.timed_out}, "
                f"stdout {self.stdout!r}, stderr {self.stderr[-500:]!r}, trace {self.trace!r}, unloads {self.unloads!r}, "
                f"boxes {[b.values for b in self.boxes]!r}, logs {self.logs!r}")


def _prepare(root, library, settings, settings_beside_program, separate_program_dir, extra_files, extra_dirs):
    workdir = root / "work"
    workdir.mkdir()
    bindir = root / "bin" if separate_program_dir or library == "workdir_only" else workdir
    bindir.mkdir(exist_ok=True)
    exe = bindir / "zelk_ctrl.exe"
    shutil.copy2(PROGRAM, exe)
    if library in LIBRARY_FILES:
        shutil.copy2(LIBRARY_FILES[library], bindir / "inpout32.dll")
    elif library == "workdir_only":
        shutil.copy2(SIMULATOR, workdir / "inpout32.dll")
    elif library != "none":
        raise ValueError(f"library must be one of {LIBRARY_CHOICES}")
    if settings is not None:
        (bindir if settings_beside_program else workdir).joinpath("ZELK4p.ini").write_bytes(
            settings.encode("latin-1") if isinstance(settings, str) else settings)
    for name, content in (extra_files or {}).items():
        (workdir / name).write_bytes(content)
    for name in extra_dirs or ():
        (workdir / name).mkdir()
    return workdir, exe


def run_program(args, *, library="simulator", settings=None, settings_beside_program=False,
                separate_program_dir=False, extra_files=None, extra_dirs=None, boxes=0, box_press="OK",
                timeout=None, env=None, writes_at_box=False):
    """Runs zelk_ctrl once and returns a Run.

    library: "simulator" beside the program, "none", "no_out32" or "no_inp32"
    (the simulator without that entry point beside the program),
    "refusing_window" (the simulator that also refuses to create the window
    whose caption ZELK_TEST_REFUSE_WINDOW in env names), "hold_fault" (the
    simulator that makes each hold go wrong as ZELK_TEST_HOLD_FAULT in env names)
    or "workdir_only" (the simulator only in the working directory, the
    program in another folder).
    settings: text of .\\ZELK4p.ini in the working directory (None: no file).
    extra_files / extra_dirs: more files (name -> bytes) and folders in the working directory.
    boxes: how many message boxes the run is expected to show; each is read
    with winprobe and closed with box_press. A run that does not end in time
    is killed after any box it shows has been read (so the failure says why).
    writes_at_box: each box is read and left up while the trace is read, then
    closed; the box's "writes" value is how many port writes were traced
    while it was up.
    """
    ensure_display()
    start_timer_floor()
    root = Path(tempfile.mkdtemp(prefix="zelk_e2e_"))
    try:
        workdir, exe = _prepare(root, library, settings, settings_beside_program, separate_program_dir,
                                extra_files, extra_dirs)
        trace = root / "trace.txt"
        events = root / "events.txt"
        run_env = dict(os.environ)
        run_env["ZELK_PORT_TRACE"] = windows_path(trace)
        run_env["ZELK_PORT_EVENTS"] = windows_path(events)
        run_env.update(env or {})
        timeout = timeout or RUN_TIMEOUT

        out_file, err_file = root / "stdout.bin", root / "stderr.bin"
        started = time.time()
        with open(out_file, "wb") as out, open(err_file, "wb") as err:
            # Files, not pipes: see run_captured.
            proc = subprocess.Popen(wine_command(exe, *args), cwd=workdir, env=run_env, stdin=subprocess.DEVNULL,
                                    stdout=out, stderr=err, start_new_session=True)
        met = []
        timed_out = False
        try:
            deadline = time.monotonic() + timeout
            for _ in range(boxes):
                box = _next_box(proc, deadline, box_press, trace if writes_at_box else None)
                if box is None:
                    break
                met.append(box)
            proc.wait(timeout=max(1.0, deadline - time.monotonic()))
        except subprocess.TimeoutExpired:
            timed_out = True
            stray = winprobe("message-box", "--timeout", "1", "--press", box_press)
            if stray.get("found") == "1":
                met.append(stray)
            _kill(proc)
            proc.wait()
        ended = time.time()
        # The folder goes when the run returns: keep what the tests read.
        files = {p.name: p.read_bytes() for p in sorted(workdir.iterdir()) if p.is_file()}
        logs = {name: content for name, content in files.items() if name.startswith("zelk_ctrl-")}
        return Run(list(args), root, workdir, proc.returncode, out_file.read_bytes(), err_file.read_bytes(),
                   started, ended, read_trace(trace), read_unloads(events), timed_out, met, logs, files)
    finally:
        if not KEEP:
            shutil.rmtree(root, ignore_errors=True)


def _next_box(proc, deadline, press, trace=None):
    """Waits for the next message box while the program runs. With a trace
    path, the box is left up while the trace is counted, then pressed."""
    while time.monotonic() < deadline:
        if proc.poll() is not None:
            return None
        box = winprobe("message-box", "--timeout", "2", "--press", "none" if trace else press)
        if box.get("found") == "1":
            if trace:
                box.values["writes"] = len(read_trace(trace))
                closed = winprobe("message-box", "--hwnd", box["hwnd"], "--timeout", "2", "--press", press)
                box.values.update({k: v for k, v in closed.values.items() if k in ("pressed", "closed")})
            return box
    return None


def _kill(proc):
    # Our own process group only (started with start_new_session).
    try:
        os.killpg(proc.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


# ---------------------------------------------------------------- the log --

def local_ms_of_day(unix_time):
    t = datetime.datetime.fromtimestamp(unix_time)
    return ((t.hour * 60 + t.minute) * 60 + t.second) * 1000 + t.microsecond // 1000


def ms_between(earlier, later):
    """later - earlier in milliseconds of the day, across midnight too."""
    return (later - earlier) % 86_400_000


# ----------------------------------------------------------------- checks --

def require_tools(*paths):
    """Skips a test class when a tool it needs has not been built, but only in
    a run by hand: under CTest (paths given) a missing tool is a failure."""
    missing = [str(p) for p in paths if not Path(p).exists()]
    if missing and os.environ.get("ZELK_TEST_PROGRAM"):
        raise AssertionError(f"not built: {', '.join(missing)}")
    return unittest.skipIf(missing, f"not built: {', '.join(missing)}")


HOLD_MS = 100
# How tightly holds are measured. The hold is timed from the return of the
# press's Out32, whose trace time is taken just before, so the traced hold is
# never shorter than the interval; HOLD_EARLY_MS only covers the rounding of
# the two clocks. Wine's timer comes 1-2 ms late on a quiet machine. A busy
# machine makes every timer late, the program's and any other: so the
# lateness allowed is measured against a plain timer's (timer_floor, run
# beside the program from the first run on). One press may be up to
# HOLD_LATE_MS late, plus the plain timer's worst lateness meanwhile; the
# median of the presses of one test within HOLD_MEDIAN_LATE_MS plus the plain
# timer's 90th percentile, but at most HOLD_LATE_MS. Neither widening goes
# beyond 90 % of the interval: a hold of twice the interval fails however
# busy the machine is.
HOLD_EARLY_MS = 1
HOLD_MEDIAN_LATE_MS = float(os.environ.get("ZELK_TEST_HOLD_MEDIAN_LATE_MS", "30"))
HOLD_LATE_MS = float(os.environ.get("ZELK_TEST_HOLD_LATE_MS", "90"))
FLOOR_INTERVAL_MS = 100
FLOOR_WINDOW_S = 120      # the plain timer's holds that count: those of the last two minutes
FLOOR_MIN_SAMPLES = 5
FLOOR_WAIT_S = 30         # at most this long for that many, then the fixed allowances alone

_floor = None  # (process, output path) of the running timer_floor


def start_timer_floor():
    """Starts timer_floor beside the runs of this test process, once; it ends
    with the process. Without the tool (a run by hand before it was built)
    the hold checks use the fixed allowances alone."""
    global _floor
    if _floor is not None or not TIMER_FLOOR.exists():
        return
    import atexit
    ensure_display()
    path = Path(tempfile.mkstemp(prefix="zelk_timer_floor_", suffix=".txt")[1])
    with open(path, "wb") as out:
        proc = subprocess.Popen(wine_command(TIMER_FLOOR, FLOOR_INTERVAL_MS), stdin=subprocess.DEVNULL, stdout=out,
                                stderr=subprocess.DEVNULL, start_new_session=True)
    _floor = (proc, path)

    def stop():
        _kill(proc)
        proc.wait()
        path.unlink(missing_ok=True)
    atexit.register(stop)


def _floor_samples():
    """The plain timer's holds so far: [(start, end, ms late)], unix times."""
    proc, path = _floor
    samples = []
    for line in path.read_text().splitlines():
        fields = line.split()
        if len(fields) == 2:
            end, held = float(fields[0]), float(fields[1])
            samples.append((end - held / 1000, end, max(0.0, held - FLOOR_INTERVAL_MS)))
    return samples


def timer_floor_lateness(spans=None):
    """How late the plain timer's holds came (ms over its interval), and
    whether they ran at the same time as the program's holds. With spans
    ([(start, end)] of the program's holds, unix times): the plain timer's
    holds that overlapped them, once the plain timer has got past them;
    without, or when none overlapped: its holds of the last FLOOR_WINDOW_S,
    at least FLOOR_MIN_SAMPLES of them. ([], False) without a plain timer."""
    start_timer_floor()
    if _floor is None:
        return [], False
    proc, _ = _floor
    deadline = time.monotonic() + FLOOR_WAIT_S
    while True:
        samples = _floor_samples()
        done = proc.poll() is not None or time.monotonic() > deadline
        if spans:
            last = max(end for _, end in spans)
            if (samples and samples[-1][1] > last) or done:
                beside = [late for a, b, late in samples if any(a < end and b > start for start, end in spans)]
                if beside:
                    return beside, True
                spans = None
        if not spans:
            since = time.time() - FLOOR_WINDOW_S
            late = [late for _, end, late in samples if end >= since]
            if len(late) >= FLOOR_MIN_SAMPLES or done:
                return late, False
        time.sleep(0.1)


def hold_faults(holds_ms, interval_ms=HOLD_MS, floor_late_ms=None, spans=None, beside=False):
    """What is wrong with these holds of one interval (empty list: nothing):
    a hold shorter than the interval, one later than HOLD_LATE_MS, or a median
    later than HOLD_MEDIAN_LATE_MS, each allowance widened by how late the
    plain timer came. floor_late_ms: its lateness samples, `beside` when they
    ran at the same time as these holds; None: asked of the timer_floor
    running beside, only when a hold is late, for the holds' `spans`
    ([(start, end)], unix times) when given. Samples of other moments widen
    the allowances by their worst and their 90th percentile, never beyond
    90 % of the interval; samples of the same moments by their worst and
    their median, as far as the plain timer was late, since a doubled hold
    is then still an interval later than they are."""
    faults = [f"held {h:.1f} ms, shorter than {interval_ms} ms" for h in holds_ms if h < interval_ms - HOLD_EARLY_MS]
    if not holds_ms:
        return faults
    median = statistics.median(holds_ms)
    late = max(holds_ms) > interval_ms + HOLD_LATE_MS or median > interval_ms + HOLD_MEDIAN_LATE_MS
    if late and floor_late_ms is None:
        floor_late_ms, beside = timer_floor_lateness(spans)
    floor = sorted(floor_late_ms or [0.0])
    if beside:
        # The same moments: the program's median against the plain timer's.
        typical = statistics.median(floor)
        late_limit = HOLD_LATE_MS + floor[-1]
        median_limit = HOLD_MEDIAN_LATE_MS + typical
        note = f" (a plain timer at the same time: up to {floor[-1]:.1f} ms late, median {typical:.1f} ms)"
    else:
        p90 = floor[min(len(floor) - 1, int(0.9 * len(floor)))]
        cap = 0.9 * interval_ms
        late_limit = max(HOLD_LATE_MS, min(HOLD_LATE_MS + floor[-1], cap))
        median_limit = max(HOLD_MEDIAN_LATE_MS, min(HOLD_MEDIAN_LATE_MS + p90, HOLD_LATE_MS, cap))
        note = f" (a plain timer meanwhile: up to {floor[-1]:.1f} ms late, 90 % within {p90:.1f} ms)"
    faults += [f"held {h:.1f} ms, more than {late_limit:.1f} ms over {interval_ms} ms{note}"
               for h in holds_ms if h > interval_ms + late_limit]
    if median > interval_ms + median_limit:
        faults.append(f"median hold {median:.1f} ms of {sorted(holds_ms)} is more than "
                      f"{median_limit:.1f} ms over {interval_ms} ms{note}")
    return faults


BUTTON_BYTES = {1: 0xFE, 2: 0xFD, 3: 0xFB, 4: 0xF7, 5: 0xEF, 6: 0xDF, 7: 0xBF, 8: 0x7F}


class ProgramTestCase(unittest.TestCase):
    """Assertions shared by the tests of zelk_ctrl runs."""

    def assertEndedNormally(self, run):
        self.assertFalse(run.timed_out, run.describe())
        self.assertEqual(run.exit_code, 0, run.describe())

    def assertNothingPressed(self, run):
        self.assertEqual(run.trace, [], run.describe())

    def assertOnePress(self, run, button, address=0x278):
        """Exactly the press byte and then 255, both to `address`, held for
        about the 100 ms of profile mode. Returns the two writes."""
        self.assertEqual([(w.address, w.byte) for w in run.trace],
                         [(address, BUTTON_BYTES[button]), (address, 0xFF)], run.describe())
        press, release = run.trace
        held_ms = (release.time - press.time) * 1000
        self.assertEqual(hold_faults([held_ms], spans=[(press.time, release.time)]), [], run.describe())
        self.holds_ms.append(held_ms)
        self.hold_spans.append((press.time, release.time))
        return press, release

    def setUp(self):
        super().setUp()
        self.holds_ms = []  # every hold assertOnePress met in this test
        self.hold_spans = []  # and when each was held

    def assertHoldsTight(self, holds_ms=None, interval_ms=HOLD_MS):
        """The holds of this test (by default all that assertOnePress met)
        taken together: none shorter than the interval, their median within
        HOLD_MEDIAN_LATE_MS of it."""
        spans = self.hold_spans if holds_ms is None else None
        holds_ms = self.holds_ms if holds_ms is None else holds_ms
        self.assertTrue(holds_ms, "no hold measured")
        self.assertEqual(hold_faults(holds_ms, interval_ms, spans=spans), [])

    def assertOutput(self, run, expected_lines):
        """Standard output is exactly these lines, each ended by CRLF."""
        expected = b"".join(line.encode("latin-1") + CRLF for line in expected_lines)
        self.assertEqual(run.stdout, expected, run.describe())




HELP_LINES = command_line_texts()["<help>"]
USAGE_HINT_LINES = command_line_texts()["<usage hint>"]
MISSING_NUMBER = "You have to specify prifile number after --profile or -p option"
REFUSED_NUMBER = "Profile number should be an integer number, greater then 0"
# The program's own choice for numbers above 8 (the device has eight lines).
TOO_LARGE_NUMBER = "Profile number should be an integer number, not greater than 8"
FAILURE_CAPTION = "Faluire"
SETTINGS_ERROR = "Error in initialization file\nPort address should be an integer number"
