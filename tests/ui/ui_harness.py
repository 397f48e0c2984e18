"""Drives dialog_runner and zelk_ctrl's windows for the UI tests.

The display, winprobe and the Wine helpers come from the end-to-end harness
beside this folder. dialog_runner's output goes to a file (a pipe would be
held open by Wine's helper processes); the tests poll it for the line they
expect, with a deadline.
"""
import os
import re
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "e2e"))
import harness  # noqa: E402  (the shared display, Wine and winprobe helpers)
from harness import ensure_display, winprobe  # noqa: E402,F401

RUNNER = Path(os.environ.get("ZELK_UI_RUNNER", harness.BUILD / "tests" / "ui" / "dialog_runner.exe"))
LINE_TIMEOUT = float(os.environ.get("ZELK_UI_LINE_TIMEOUT", "60"))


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
    """One dialog_runner process: shows the dialogs on command."""

    def __init__(self, interval=None):
        ensure_display()
        self._out = tempfile.NamedTemporaryFile(prefix="dialog_runner-", suffix=".out", delete=False)
        args = [] if interval is None else [str(interval)]
        self.proc = subprocess.Popen(harness.wine_command(RUNNER, *args), stdin=subprocess.PIPE,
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
            self._out.close()
            os.unlink(self._out.name)
