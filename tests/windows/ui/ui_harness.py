"""Drives dialog_runner and zelk_ctrl's windows for the UI tests.

The display, winprobe and the Wine helpers come from the end-to-end harness
beside this folder. dialog_runner's output goes to a file (a pipe would be
held open by Wine's helper processes); the tests poll it for the line they
expect, with a deadline.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "e2e"))
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "cases"))
import harness  # noqa: E402  (the shared display, Wine and winprobe helpers)
from harness import ensure_display, winprobe  # noqa: E402,F401
from late_tries import Late, TriedAgainWhenLate  # noqa: E402,F401  (the timing rule under load)

RUNNER = Path(os.environ.get("ZELK_TEST_UI_RUNNER", harness.BUILD / "tests" / "windows" / "ui" / "dialog_runner.exe"))
HANDLER_EXCEPTION = Path(os.environ.get("ZELK_TEST_UI_HANDLER_EXCEPTION",
                                        harness.BUILD / "tests" / "windows" / "ui" / "handler_exception.exe"))
LINE_TIMEOUT = float(os.environ.get("ZELK_TEST_UI_LINE_TIMEOUT", "60"))


def muldiv(value, numerator, denominator):
    """The system's MulDiv: value * numerator / denominator, rounded half away from 0."""
    product = abs(value * numerator)
    q = (product + denominator // 2) // denominator
    return -q if (value < 0) != (numerator < 0) else q


def probe_ok(*args, timeout=60):
    """winprobe that must succeed."""
    result = winprobe(*args, timeout=timeout)
    if result.exit_code != 0:
        raise AssertionError(f"winprobe {' '.join(args)} failed ({result.exit_code}): {result.stderr}")
    return result


def send_keys(title, *chords, text=None):
    """Keys to a window with winprobe's real input; a chord whose modifier
    was lost on the way (winprobe's status 3) is sent again, within a
    deadline. For keys that do the same when sent twice, or whose effect
    the test checks itself."""
    args = [a for chord in chords for a in ("--keys", chord)] + ([] if text is None else ["--text", text])

    def attempt():
        r = winprobe("key", "--title", title, *args)
        if r.exit_code not in (0, harness.MODIFIERS_LOST):
            raise AssertionError(f"winprobe key {args} failed ({r.exit_code}): {r.stderr}")
        return None if r.exit_code == 0 else r.stderr.strip()

    harness.until_arrived(attempt, f"keys {args} to {title!r}")


def clear_focused_edit(title):
    """Empties the focused edit box as a user would (End, Shift+Home,
    Delete); a Shift that Wine dropped leaves text behind, and it is done again."""
    def attempt():
        send_keys(title, "End", "Shift+Home", "Delete")
        dump = probe_ok("dump", "--title", title)
        text = next((c["text"] for c in children(dump) if c["focused"] == "1"), None)
        return None if text == "" else f"focused text {text!r}"

    harness.until_arrived(attempt, f"clearing the edit box of {title!r}")


def close_with_alt_f4(title):
    """Alt+F4 to a window until it is gone (a lost Alt leaves a plain F4,
    which closes nothing)."""
    def attempt():
        send_keys(title, "Alt+F4")
        gone = winprobe("wait-gone", "--title", title, "--timeout", "5").exit_code == 0
        return None if gone else "still shown"

    harness.until_arrived(attempt, f"Alt+F4 to {title!r}")


def children(dump):
    """A winprobe dump's child controls as a list of dicts."""
    out = []
    for i in range(int(dump["child.count"])):
        prefix = f"child.{i}."
        out.append({k[len(prefix):]: v for k, v in dump.values.items() if k.startswith(prefix)})
    return out


def child_with_text(dump, text):
    for c in children(dump):
        if c["text"].replace("&", "") == text:
            return c
    raise AssertionError(f"no control with text {text!r} in {children(dump)}")


def parse_fields(line):
    """'a=1<tab>b=x y' -> {'a': '1', 'b': 'x y'}"""
    fields = {}
    for part in line.split("\t"):
        key, _, value = part.partition("=")
        fields[key] = value
    return fields


class DialogRunner:
    """One dialog_runner process: shows the dialogs on command. (Another
    test program may be run in its place to read its output lines.)"""

    def __init__(self, interval=None, program=RUNNER):
        ensure_display()
        self._out = tempfile.NamedTemporaryFile(prefix="dialog_runner-", suffix=".out", delete=False)
        args = [] if interval is None else [str(interval)]
        self.proc = subprocess.Popen(harness.wine_command(program, *args), stdin=subprocess.PIPE,
                                     stdout=self._out, stderr=subprocess.STDOUT, start_new_session=True)
        self._consumed = 0

    def lines(self):
        text = Path(self._out.name).read_bytes().decode("utf-8", "replace")
        return [line.rstrip("\r") for line in text.split("\n")[:-1]]

    def send(self, command):
        self.proc.stdin.write((command + "\n").encode())
        self.proc.stdin.flush()

    def expect(self, prefix, timeout=LINE_TIMEOUT):
        """The next output line starting with prefix; lines before it are skipped."""
        deadline = time.monotonic() + timeout
        while True:
            lines = self.lines()
            while self._consumed < len(lines):
                line = lines[self._consumed]
                self._consumed += 1
                if line.startswith(prefix):
                    return line
            if time.monotonic() > deadline:
                raise AssertionError(f"no line {prefix!r} within {timeout} s; output: {lines}")
            if self.proc.poll() is not None:
                raise AssertionError(f"dialog_runner ended ({self.proc.returncode}); output: {lines}")
            time.sleep(0.05)

    def pending_results(self):
        """Result lines not yet consumed (a dialog that closed when it should not have)."""
        return [line for line in self.lines()[self._consumed:] if line.startswith("result=")]

    def show(self, form):
        """Shows a form modally and waits until its window is visible; returns its dump."""
        self.send(form)
        self.expect("showing " + form)
        title = {"options": "options", "about": "About"}[form]
        probe_ok("wait-window", "--title", title)
        return probe_ok("dump", "--title", title)

    def result(self):
        return parse_fields(self.expect("result="))

    def geometry(self, form):
        """form -> {'client': (w, h), 'ppi': n, controls: {name: fields}}"""
        self.send("geometry " + form)
        head = parse_fields(self.expect("form=" + form))
        controls = {}
        for _ in range(5 if form == "options" else 4):
            fields = parse_fields(self.expect("control="))
            controls[fields["control"]] = fields
        w, h = head["client"].split(",")
        return {"client": (int(w), int(h)), "ppi": int(head["ppi"]), "controls": controls}

    def host_enabled(self):
        """Whether the host window (the main window's stand-in) takes input;
        answered also while a dialog is shown modally."""
        self.send("host")
        return self.expect("host enabled=") == "host enabled=1"

    def close(self):
        try:
            if self.proc.poll() is None:
                self.send("quit")
                self.proc.stdin.close()
                self.proc.wait(timeout=30)
        except (subprocess.TimeoutExpired, BrokenPipeError, OSError):
            pass
        finally:
            if self.proc.poll() is None:
                harness._kill(self.proc)
                self.proc.wait()
            try:
                self.proc.stdin.close()
            except OSError:
                pass
            self._out.close()
            os.unlink(self._out.name)


MAIN_TITLE = "  ZELK4p"
EMPTY_SPOT = (5, 40)  # client pixels at 96 PPI left of and below the buttons


class MainWindowRun:
    """zelk_ctrl in window mode with the port simulator beside it (or another
    library of harness.LIBRARY_FILES), in a temporary folder of its own; the
    simulator's trace shows every write."""

    def __init__(self, *args, library="simulator", env=None):
        ensure_display()
        harness.start_timer_floor()
        self.root = Path(tempfile.mkdtemp(prefix="zelk_ui_"))
        self.workdir, exe = harness._prepare(self.root, library, None, False, False, None, None)
        self.trace_path = self.root / "trace.txt"
        self.out_path = self.root / "stdout.bin"
        env = dict(os.environ, ZELK_PORT_TRACE=harness.windows_path(self.trace_path), **(env or {}))
        with open(self.out_path, "wb") as out:
            self.proc = subprocess.Popen(harness.wine_command(exe, *args), cwd=self.workdir, env=env,
                                         stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT,
                                         start_new_session=True)
        probe_ok("wait-window", "--title", MAIN_TITLE)

    def trace(self):
        return harness.read_trace(self.trace_path)

    def wait_writes(self, count, timeout=60):
        """The trace once it holds at least count writes."""
        deadline = time.monotonic() + timeout
        while True:
            writes = self.trace()
            if len(writes) >= count:
                return writes
            if time.monotonic() > deadline:
                raise AssertionError(f"{len(writes)} of {count} port writes within {timeout} s: {writes}")
            time.sleep(0.05)

    def click(self, button):
        probe_ok("mouse", "--title", MAIN_TITLE, "--button", button)

    def settle(self, timeout=30):
        """Waits until the main window is enabled and in the foreground, so
        that input is not sent into a dialog that is still closing."""
        deadline = time.monotonic() + timeout
        while True:
            dump = probe_ok("dump", "--title", MAIN_TITLE)
            if dump["enabled"] == "1" and dump["foreground"] == "1":
                return dump
            if time.monotonic() > deadline:
                raise AssertionError(f"the main window did not come back: {dump.values}")
            time.sleep(0.1)

    def double_click(self, modifiers="none", where=EMPTY_SPOT, button=None):
        """A real double-click through the X server (xdotool) with the given
        keys held throughout, on a spot of the client area or on a button.
        (winprobe's SendInput now and then loses its modifiers under Wine.)
        The click waits until Wine has taken the keys as held."""
        dump = self.settle()
        if button is not None:
            c = child_with_text(dump, button)
            where = (int(c["x"]) + int(c["width"]) // 2, int(c["y"]) + int(c["height"]) // 2)
        x = int(dump["client.screen_x"]) + where[0]
        y = int(dump["client.screen_y"]) + where[1]
        keys = [] if modifiers == "none" else modifiers.split(",")  # xdotool names: shift, ctrl, alt
        xdotool("mousemove", str(x), str(y), *[a for k in keys for a in ("keydown", k)])
        try:
            wait_keys_held(keys)
            xdotool("click", "--repeat", "2", "--delay", "80", "1")
        finally:
            if keys:
                xdotool(*[a for k in reversed(keys) for a in ("keyup", k)])

    def open_options(self, modifiers="shift,ctrl"):
        """The gesture that must open the options dialog; true when it did.
        A gesture whose keys Wine dropped on the way is made again, within a
        deadline."""
        deadline = time.monotonic() + 60
        while True:
            self.double_click(modifiers)
            if self.options_shown(10):
                return True
            if time.monotonic() > deadline:
                return False

    def post_mouse(self, *events):
        args = []
        for e in events:
            args += ["--event", e]
        probe_ok("post-mouse", "--title", MAIN_TITLE, "--x", str(EMPTY_SPOT[0]), "--y", str(EMPTY_SPOT[1]), *args)

    def options_shown(self, timeout):
        return self.window_shown("options", timeout)

    @staticmethod
    def window_shown(title, timeout):
        """Whether a visible window with this title appears within the timeout."""
        return winprobe("wait-window", "--title", title, "--timeout", str(timeout)).exit_code == 0

    def main_enabled(self):
        return probe_ok("dump", "--title", MAIN_TITLE)["enabled"] == "1"

    def object_counts(self):
        values = probe_ok("object-counts", "--title", MAIN_TITLE).values
        return {k: int(v) for k, v in values.items()}

    def wait_exit(self, timeout=60):
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"zelk_ctrl did not end within {timeout} s")

    def stdout_lines(self):
        data = self.out_path.read_bytes()
        return [line for line in data.decode("latin-1").split("\r\n") if line]

    def log_files(self):
        return {p.name: p.read_bytes() for p in sorted(self.workdir.iterdir()) if p.name.startswith("zelk_ctrl-")}

    def cleanup(self):
        if self.proc.poll() is None:
            harness._kill(self.proc)
            self.proc.wait()
        if os.environ.get("ZELK_TEST_KEEP") != "1":
            shutil.rmtree(self.root, ignore_errors=True)


def xdotool(*args):
    subprocess.run(["xdotool", *args], check=True, timeout=30)


def wait_keys_held(keys, timeout=20):
    """Waits until Wine takes these keys (xdotool names) as held."""
    wanted = {k: "1" for k in keys}
    deadline = time.monotonic() + timeout
    while wanted:
        state = probe_ok("key-state").values
        if all(state.get(k) == v for k, v in wanted.items()):
            return
        if time.monotonic() > deadline:
            raise AssertionError(f"keys {keys} not held in Wine within {timeout} s: {state}")
        time.sleep(0.05)


class Hold(tuple):
    """(button byte, seconds held), and `span`: (press, release) unix times."""

    def __new__(cls, byte, seconds, span):
        hold = super().__new__(cls, (byte, seconds))
        hold.span = span
        return hold


def holds(writes):
    """[Hold] of a trace of press/release pairs."""
    pairs = []
    assert len(writes) % 2 == 0, writes
    for press, release in zip(writes[0::2], writes[1::2]):
        assert release.byte == 0xFF and press.byte != 0xFF, writes
        pairs.append(Hold(press.byte, release.time - press.time, (press.time, release.time)))
    return pairs


def assert_holds_in_time(holds_ms, interval_ms, spans):
    """harness.hold_faults of these holds of one interval: a hold shorter
    than the interval fails at once; holds only late (one, or their median)
    fail with Late, and a case of a TriedAgainWhenLate class is tried again
    (late_tries.py), so only holds late every time fail."""
    faults = harness.hold_faults(holds_ms, interval_ms, spans=spans)
    if any("shorter than" in fault for fault in faults):
        raise AssertionError(f"{faults}")
    if faults:
        raise Late(f"{faults}")
