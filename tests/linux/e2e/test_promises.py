"""The table of promises (tests/cases/promises.py) on the Linux program's two
paths: every row that applies, on the simulated port (ppdev_sim) and on the
emulated USB chip. The drivers below do each fault of the table to a run
and report what the lines saw; the table's check() judges it."""
import fcntl
import os
import signal
import subprocess
import sys
import time
import unittest
from pathlib import Path

import linux_harness as h

sys.path.insert(0, str(h.REPO / "tests" / "cases"))
import promises as p  # noqa: E402

RUN_TIMEOUT_S = 8
STALL_LET_GO_S = 2.0   # a run still blocked on a stalled pipe by then is let go (and judged late)


F_SETPIPE_SZ = 1031
PAGE = 4096


def full_pipe(room=0):
    """A pipe whose buffer is full but for `room` bytes and that nobody
    reads: (read end, write end). One page, so the room is where the next
    write lands (a pipe's room is counted in whole pages otherwise)."""
    reader, writer = os.pipe()
    fcntl.fcntl(writer, F_SETPIPE_SZ, PAGE)
    os.write(writer, b"#" * (PAGE - room))
    return reader, writer


def drain(reader):
    fcntl.fcntl(reader, fcntl.F_SETFL, os.O_NONBLOCK)
    taken = b""
    try:
        while chunk := os.read(reader, 65536):
            taken += chunk
    except BlockingIOError:
        pass
    return taken


def children_of(pid):
    try:
        return [int(word) for word in Path(f"/proc/{pid}/task/{pid}/children").read_text().split()]
    except OSError:
        return []


class LinuxDriver:
    """The faults done the same way on both Linux paths; a path gives how a
    press is seen, how the device refuses or vanishes, and its lines."""
    button = 2

    def __init__(self, test):
        self.test = test

    # -- a path's part -----------------------------------------------------
    def run(self, args, **options):
        raise NotImplementedError

    def press_seen(self, deadline_s=5):
        """The press byte's time once it reached the lines, or None."""
        raise NotImplementedError

    def release_seen(self, deadline_s=5):
        raise NotImplementedError

    def before_run(self, fault):
        """Options of the run that this path needs for `fault`."""
        return {}

    def after_press(self, fault, proc):
        """What this path does to the device once pressed; the moment, or None."""
        return None

    def outcome(self, run, fault_at, ended):
        raise NotImplementedError

    # -- one press ---------------------------------------------------------
    def press(self, promise):
        fault = promise.fault
        noted = {"fault_at": None, "ended": None, "guardians": []}
        options = self.before_run(fault)
        pipe = None
        if fault in ("stalled-log", "sigint-in-log-allowance", "sigterm-mid-hold-stalled-log", "stalled-stderr",
                     "stalled-stderr-press-refused"):
            # The log's first line (before the claim, where a log may block)
            # still fits; the press's lines do not.
            stderr = fault.startswith("stalled-stderr")
            pipe = full_pipe(0 if stderr else len(self.first_log_line))
            options["stderr" if stderr else "stdout"] = pipe[1]
        logged = fault in ("stalled-log", "sigint-in-log-allowance", "sigterm-mid-hold-stalled-log")
        args = ["-v", "-p", str(self.button)] if logged else ["-p", str(self.button)]

        def during(proc):
            try:
                self.act(fault, proc, noted)
            finally:
                # A run blocked on a stalled pipe is let go after a while, so
                # it ends and is judged (late) rather than hangs the test.
                if pipe is not None and not h.wait_until(lambda: proc.poll() is not None, STALL_LET_GO_S):
                    noted["drained"] = drain(pipe[0])
                if h.wait_until(lambda: proc.poll() is not None, RUN_TIMEOUT_S):
                    noted["ended"] = noted["ended"] or time.monotonic()
                for guardian in noted["guardians"]:  # a stopped releaser left behind by a hung run
                    try:
                        os.kill(guardian, signal.SIGCONT)
                    except ProcessLookupError:
                        pass

        def own_session():
            os.setsid()

        try:
            run = self.run(args, while_running=during, preexec=own_session, **options)
        finally:
            if pipe is not None:
                noted["drained"] = noted.get("drained", b"") + drain(pipe[0])
                os.close(pipe[0])
                os.close(pipe[1])
        if fault.startswith("stalled-stderr"):
            run.stderr = noted["drained"].lstrip(b"#")
        return self.outcome(run, noted["fault_at"], noted["ended"])

    def act(self, fault, proc, noted):
        """Does `fault` to the running program `proc`."""
        def after_press_ms(ms):
            pressed = self.press_seen()
            self.test.assertIsNotNone(pressed, "no press byte")
            h.wait_until(lambda: time.monotonic() >= pressed + ms / 1000, 1)

        def watch_end():
            if h.wait_until(lambda: proc.poll() is not None, RUN_TIMEOUT_S):
                noted["ended"] = time.monotonic()

        def signal_after(moment, delay_s, deadline_s, signum):
            """Sends `signum` `delay_s` after `moment`; with no moment, once
            `deadline_s` has passed."""
            h.wait_until(lambda: moment is not None and time.monotonic() >= moment + delay_s, deadline_s)
            noted["fault_at"] = time.monotonic()
            proc.send_signal(signum)

        if fault in ("sigkill-mid-hold", "pkill-mid-hold", "releaser-stopped", "stopped-beyond-deadline",
                     "sigterm-mid-hold-stalled-log"):
            after_press_ms(30 if fault == "releaser-stopped" else 50)
            noted["fault_at"] = time.monotonic()
            if fault == "sigkill-mid-hold":
                os.kill(proc.pid, signal.SIGKILL)
            elif fault == "sigterm-mid-hold-stalled-log":
                os.kill(proc.pid, signal.SIGTERM)
            elif fault == "pkill-mid-hold":
                # pkill reads every process of the machine, which takes a
                # while: the program is held meanwhile, so it is found
                # pressing, and the moment is when pkill is done.
                os.kill(proc.pid, signal.SIGSTOP)
                subprocess.run(["pkill", "-9", "-s", str(proc.pid), "zelk_ctrl"], check=False)
                noted["fault_at"] = time.monotonic()

            elif fault == "releaser-stopped":
                noted["guardians"] = children_of(proc.pid)
                for guardian in noted["guardians"]:
                    os.kill(guardian, signal.SIGSTOP)
            else:
                os.kill(proc.pid, signal.SIGSTOP)
                time.sleep(3)
                os.kill(proc.pid, signal.SIGCONT)
        elif fault in ("release-refused-once", "release-refused-always", "unplugged-mid-hold",
                       "group-sigkill-at-press"):
            noted["fault_at"] = self.after_press(fault, proc)
        elif fault == "sigint-in-log-allowance":
            released = self.release_seen()
            self.test.assertIsNotNone(released, "no release byte")
            signal_after(released, 0.005, 1, signal.SIGINT)
        elif fault == "stalled-stderr-press-refused":
            refused = self.refused_press_seen()
            self.test.assertIsNotNone(refused, "no refused press byte")
            signal_after(refused, 0.3, 2, signal.SIGTERM)
        elif fault == "stalled-stderr":
            # Every release refused: the program's and its releaser's tries
            # take some 50 ms; then the failure is being said.
            self.after_press(fault, proc)
            signal_after(self.release_seen(), 0.3, 2, signal.SIGTERM)
        watch_end()
        if noted["ended"] is not None and fault not in ("sigint-in-log-allowance", "stalled-stderr", "releaser-stopped",
                                                        "stalled-stderr-press-refused", "sigterm-mid-hold-stalled-log"):
            noted["ended"] = None  # measured only where a row bounds it

    def lateness_ms(self, begin, end):
        return h.allowed_lateness_ms(begin, end)


class PortDriver(LinuxDriver):
    path = "linux-port"
    first_log_line = "Using port address: 0x278\n"

    def run(self, args, **options):
        return h.run_program(args, timeout=RUN_TIMEOUT_S + STALL_LET_GO_S + 5, **options)

    def _seen(self, wanted, deadline_s):
        found = []

        def look():
            found[:] = [e.time for e in h.read_trace(h.machine().trace) if e.what == "PPWDATA" and wanted(e)]
            return bool(found)

        return found[0] if h.wait_until(look, deadline_s) else None

    def press_seen(self, deadline_s=5):
        return self._seen(lambda e: e.byte != 0xFF and not e.refused, deadline_s)

    def release_seen(self, deadline_s=5):
        return self._seen(lambda e: e.byte == 0xFF, deadline_s)

    def refused_press_seen(self, deadline_s=5):
        return self._seen(lambda e: e.byte != 0xFF and e.refused, deadline_s)

    def before_run(self, fault):
        simulator = {
            "group-sigkill-at-press": ["--signal-at", f"press:{int(signal.SIGKILL)}:group"],
            "release-refused-once": ["--fail-write", "release#1:5"],
            "release-refused-always": ["--fail-write", "release:5"],
            "stalled-stderr": ["--fail-write", "release:5"],
            "stalled-stderr-press-refused": ["--fail-write", "press:5"],
            "unplugged-mid-hold": ["--vanish-at", "press:30"],
        }.get(fault)
        options = {"settings": h.ini(0x278)}
        if simulator:
            options["simulator_options"] = simulator
        if fault == "releaser-killed-first":
            options["env"] = h.failing_calls("guardian-gone")
        return options

    def after_press(self, fault, proc):
        pressed = self.press_seen()
        if fault == "group-sigkill-at-press":
            sent = [e.time for e in h.read_trace(h.machine().trace) if e.what == "SIGNAL"]
            return sent[0] if sent else None
        if fault == "unplugged-mid-hold":
            h.wait_until(lambda: any(e.what == "VANISHED" for e in h.read_trace(h.machine().trace)), 2)
            return next((e.time for e in h.read_trace(h.machine().trace) if e.what == "VANISHED"), None)
        return pressed

    def outcome(self, run, fault_at, ended):
        # What a releaser left behind writes after the run, too.
        trace = h.trace_once(lambda events: False, deadline_s=0.3) if run.exit_code < 0 else run.trace
        writes = [(e.time, e.byte, not e.refused) for e in trace if e.what == "PPWDATA"]
        last = writes[-1][0] if writes else 0
        given_back = next((e.time for e in trace if e.time >= last and e.what in ("PPRELEASE", "CLOSE while claimed")),
                          float("inf"))
        return p.Outcome(run.exit_code, run.stderr.decode("latin-1"), fault_at, writes, given_back, ended)


class ChipDriver(LinuxDriver):
    path = "linux-chip"
    first_log_line = "Using USB chip: s:0x0403:0x6001:ZELK0001\n"

    def __init__(self, test):
        super().__init__(test)
        import chip_harness as c
        self.c = c
        self.chip = None

    def run(self, args, **options):
        self.bed = self.c.ChipTestbed()
        self.chip = self.bed.add()
        env = {**self.bed.env(str(self.c.SOCKETS_KEPT))}
        extra = options.pop("env", {})
        if "LD_PRELOAD" in extra:
            env["LD_PRELOAD"] += ":" + extra.pop("LD_PRELOAD")
        env.update(extra)
        return h.run_program(args, settings=self.c.chip_ini(self.c.NAMED), env=env,
                             timeout=RUN_TIMEOUT_S + STALL_LET_GO_S + 5, **options)

    def press_seen(self, deadline_s=5):
        found = self.chip.wait_for(lambda events: any(e.kind == "write" and e.value != 0xFF for e in events), deadline_s)
        return next((e.time for e in self.chip.writes() if e.value != 0xFF), None) if found else None

    def release_seen(self, deadline_s=5):
        pressed = self.press_seen(deadline_s)
        if pressed is None:
            return None

        def released(events):
            return [e.time for e in events if e.time > pressed and (e.kind == "refused" or
                                                                     (e.kind == "write" and e.value == 0xFF))]
        self.chip.wait_for(lambda events: bool(released(events)), deadline_s)
        return next(iter(released(self.chip.snapshot())), None)

    def before_run(self, fault):
        options = {}
        if fault == "releaser-killed-first":
            options["env"] = h.failing_calls("guardian-gone")
        if fault == "group-sigkill-at-press":
            options["prepare"] = self._kill_group_at_press
        return options

    def _kill_group_at_press(self, workdir):
        chip, noted = self.chip, {}
        self.group_killed_at = noted
        plain_out = chip._out

        def out(data):
            if "at" not in noted and any(byte != 0xFF for byte in data):
                error = plain_out(data)  # the press byte reaches the pins first
                noted["at"] = time.monotonic()
                h.wait_until(lambda: self.running_group is not None, 1)  # set as soon as the run started
                os.killpg(self.running_group, signal.SIGKILL)
                return error
            return plain_out(data)
        chip._out = out

    def after_press(self, fault, proc):
        if fault == "group-sigkill-at-press":
            self.chip.wait_for(lambda events: False, 0.2)
            return self.group_killed_at.get("at")
        pressed = self.press_seen()
        self.test.assertIsNotNone(pressed, "no press byte")
        if fault == "unplugged-mid-hold":
            h.wait_until(lambda: time.monotonic() >= pressed + 0.03, 1)
            self.bed.unplug(self.chip)
            return time.monotonic()
        self.chip.stall(1 if fault == "release-refused-once" else 10_000)
        return time.monotonic()

    def press(self, promise):
        self.running_group = None
        return super().press(promise)

    def act(self, fault, proc, noted):
        self.running_group = proc.pid  # its own session and group (setsid)
        super().act(fault, proc, noted)

    def outcome(self, run, fault_at, ended):
        chip = self.chip
        if run.exit_code < 0:
            chip.wait_for(lambda events: False, 0.3)  # what a releaser writes after the run
        writes = []
        for e in chip.snapshot():
            if e.kind == "write":
                writes.append((e.time, e.value, True))
            elif e.kind == "refused":
                writes.extend((e.time, byte, False) for byte in e.value)
        setup = next((i for i, w in enumerate(writes) if w[1] != 0xFF), len(writes))
        if not chip.unplugged:
            self.bed.unplug(chip)
        self.bed.close()
        # The chip's own set-up 255s before the press are not the release.
        return p.Outcome(run.exit_code, run.stderr.decode("latin-1"), fault_at, writes[setup:], None, ended)


class PromiseTest(h.LinuxProgramTestCase):
    def run_table(self, driver):
        for promise in p.applying_to(driver.path):
            with self.subTest(promise=promise.name, path=driver.path):
                outcome = driver.press(promise)
                shown = [(round(t - outcome.writes[0][0], 4), hex(b), ok) for t, b, ok in outcome.writes]
                p.assert_kept(self, promise.on(driver.path), outcome, driver.lateness_ms,
                              f"{promise.name} ({p.FAULTS[promise.fault]}): lines {shown}, "
                              f"status {outcome.status}, stderr {outcome.stderr!r}")

    def test_every_promise_on_the_port(self):
        self.run_table(PortDriver(self))

    def test_every_promise_on_the_chip(self):
        self.run_table(ChipDriver(self))


if __name__ == "__main__":
    unittest.main()
