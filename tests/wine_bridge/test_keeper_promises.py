"""The table of promises (tests/cases/promises.py) on the keeper's paths,
on the simulated port: keeper-port (profile mode through the launcher) and
keeper-window (window mode through the launcher); keeper-chip's driver is
in test_keeper_usb.py. Needs root and a display.

    python3 tests/wine_bridge/test_keeper_promises.py -v
"""
import errno
import os
import signal
import time
import unittest

from bridge_harness import (MAIN_TITLE, BridgeCase, WindowRun, bridge, guardian_before_press, probe_ok, processes_named,
                            run_launcher)
import harness as wine_harness  # noqa: E402  (on the path bridge_harness sets)
import linux_harness as h  # noqa: E402
import promises as table  # noqa: E402  (tests/cases, on the path linux_harness sets)
from pkill_mid_hold import ReadyPkill, assert_killed_before_its_own_end, first_release  # noqa: E402

BOX_TITLE = "inpout32.dll"
# The simulator's faults, as its options. A refusal is EPIPE: the keeper
# takes EIO, as ENODEV and ENOTCONN, for a port that has gone, to be opened
# afresh (its guardian still tries 255 once more as it is let go of).
SIMULATED = {
    "group-sigkill-at-press": ["--signal-at", f"press:{int(signal.SIGKILL)}:group"],
    "release-refused-once": ["--fail-write", f"release#1:{errno.EPIPE}"],
    "release-refused-always": ["--fail-write", f"release:{errno.EPIPE}"],
    "unplugged-mid-hold": ["--vanish-at", "press:30"],
    # Sent to the process that makes the press's ioctl, the keeper, alone.
    "keeper-sigkill-at-press": ["--signal-at", f"press:{int(signal.SIGKILL)}"],
    "keeper-sigstop-at-press": ["--signal-at", f"press:{int(signal.SIGSTOP)}"],
}


WRITERS = "--trace-writers"  # each byte's writer in the trace: the keeper's own release told from its guardian's


def trace_now():
    return h.read_trace(bridge().machine.trace)


def press_of(events):
    return next((e for e in events if e.what == "PPWDATA" and e.byte != 0xFF and not e.refused), None)


def wait_press(deadline_s=15):
    pressed = h.wait_until(lambda: press_of(trace_now()), deadline_s)
    assert pressed, f"no press: {trace_now()}"
    return pressed


def act_during_hold(fault, target_pid, own_group):
    """Does a timed fault to the run whose program is `target_pid` (the
    leader of a process group of its own when `own_group`): its moment, when
    it was done (pkill takes a while) and what pkill said it killed."""
    if fault != "pkill-mid-hold":
        return timed_fault(fault, target_pid, own_group, None)
    with ReadyPkill(os.getsid(target_pid)) as pkill:
        return timed_fault(fault, target_pid, own_group, pkill)


def timed_fault(fault, target_pid, own_group, pkill):
    if fault == "releaser-stopped":
        guardian = guardian_before_press(lambda: press_of(trace_now()) is not None)
        if guardian is None:
            raise h.Late(f"the press came and no guardian beside a keeper was seen: "
                         f"{processes_named('lines-guardian')}")
    press = wait_press()
    delay = 0.03 if fault == "releaser-stopped" else 0.05
    time.sleep(max(0.0, press.time + delay - time.monotonic()))
    at = time.monotonic()
    if at > press.time + 0.08:
        # Seen too late to fall within the 100 ms hold: the machine's load, tried again.
        raise h.Late(f"the fault came {1000 * (at - press.time):.0f} ms after the press")
    if fault == "sigkill-mid-hold" and own_group:
        os.killpg(target_pid, signal.SIGKILL)
    elif fault == "sigkill-mid-hold":
        os.kill(target_pid, signal.SIGKILL)
    elif fault == "pkill-mid-hold":
        said = pkill.now()
        return at, time.monotonic(), said
    elif fault == "releaser-stopped":
        os.kill(guardian, signal.SIGSTOP)
    elif fault == "stopped-beyond-deadline":
        os.kill(target_pid, signal.SIGSTOP)
        time.sleep(3)
        os.kill(target_pid, signal.SIGCONT)
    return at, time.monotonic(), ""


def outcome_of(status, words, fault_at, deadline_s=3):
    """The lines as the trace shows them once the claim is given back (or at the deadline)."""
    events = h.trace_once(lambda events: any(e.what in ("PPRELEASE", "CLOSE while claimed") for e in events),
                          deadline_s=deadline_s)
    if fault_at is None:
        fault_at = next((e.time for e in events if e.what == "SIGNAL"), None)
    writes = [(e.time, e.byte, not e.refused) for e in events if e.what == "PPWDATA"]
    writers = [e.writer for e in events if e.what == "PPWDATA"]
    given_back = next((e for e in events if e.what in ("PPRELEASE", "CLOSE while claimed")), None)
    return table.Outcome(status=status, stderr=words, fault_at=fault_at, writes=writes,
                         given_back=given_back and given_back.time, given_back_as=given_back and given_back.what,
                         writers=writers if all(writers) else None)


class PortDriver:
    path = "keeper-port"

    def press(self, row):
        timed = row.fault not in SIMULATED
        moment = []
        # In a session of its own, as a shell's job: pkill's "-s" then reaches this run alone.
        run = run_launcher(["-p", "2"], simulator_options=[*SIMULATED.get(row.fault, []), WRITERS], preexec=os.setsid,
                           while_running=(lambda proc: moment.append(act_during_hold(row.fault, proc.pid, False)))
                           if timed else None)
        outcome = outcome_of(run.exit_code, run.stderr.decode(), moment[0][0] if moment else None)
        if row.fault == "pkill-mid-hold":
            _, done, said = moment[0]
            assert_killed_before_its_own_end(run.exit_code, first_release(outcome), done, said)
        return outcome


class WindowDriver:
    path = "keeper-window"

    def press(self, row):
        m = bridge().machine
        m.start_simulator(*SIMULATED.get(row.fault, []), WRITERS)
        try:
            window = WindowRun(settings=h.ini("0x278"))
            try:
                window.click("P2")
                moment = None
                if row.fault not in SIMULATED:
                    moment = act_during_hold(row.fault, window.proc.pid, True)[0]
                else:
                    wait_press()
                if window.proc.poll() is None and row.fault not in ("sigkill-mid-hold", "pkill-mid-hold"):
                    # What a failure says comes in a box too; then the window is closed.
                    wine_harness.winprobe("message-box", "--title", BOX_TITLE, "--timeout", "3", "--press", "OK")
                    time.sleep(0.5)  # the hold's end, and a release tried for its 25 ms
                    probe_ok("close", "--title", MAIN_TITLE)
                    window.wait_exit()
                else:
                    window.proc.wait(30)
                return outcome_of(window.proc.returncode, window.output().replace("\r\n", "\n"), moment)
            finally:
                window.cleanup()
        finally:
            m.start_simulator()


class KeeperPromises(BridgeCase):
    def run_rows(self, driver):
        for row in table.applying_to(driver.path):
            with self.subTest(row.name):
                outcome = driver.press(row)
                table.assert_kept(self, row.on(driver.path), outcome, h.allowed_lateness_ms,
                                  f"{row.name} on {driver.path}: {outcome}")

    def test_every_row_on_the_port_in_profile_mode(self):
        self.run_rows(PortDriver())

    def test_every_row_in_window_mode(self):
        self.run_rows(WindowDriver())

    def test_every_row_says_for_every_keeper_path_whether_it_applies(self):
        for row in table.PROMISES:
            for path in ("keeper-port", "keeper-chip", "keeper-window"):
                rule = row.paths.get(path)
                self.assertTrue(rule is True or isinstance(rule, dict) or (isinstance(rule, str) and rule),
                                (row.name, path))
                if isinstance(rule, dict):
                    self.assertLessEqual(set(rule), set(table.Promise.__dataclass_fields__), (row.name, path))


if __name__ == "__main__":
    unittest.main()
