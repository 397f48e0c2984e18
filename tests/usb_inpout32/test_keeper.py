"""The chip keeper (zelk-chip-keeper.exe), the process that owns the chip for
the program: a program killed mid-hold (SIGKILL of its Wine process, as
TerminateProcess) still leaves every line high, within 50 ms; a keeper
killed mid-hold is replaced at once by the library, which watches it, and
the new keeper sets the chip up (lines high) without the press;
a keeper stopped mid-hold (SIGSTOP, as a suspended process) is ended by the
program's release after the library's patience, and a new keeper sets every
line high."""
import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

import usb_harness
from usb_harness import FT232R, FTDI, harness
from test_library import PORT_CALLS

A1 = f"{FTDI}:{FT232R}:A1"
NAMED = f"s:{FTDI}:{FT232R}:A1"
KILL_INTO_HOLD_S = 0.05
# From the kill to every line high: the promise's bound.
RELEASE_WITHIN_S = 0.05
# How long the library waits for its keeper's answer (keeper_link.cpp).
KEEPER_PATIENCE_S = 5.0
# Ending a silent keeper and starting a new one (a launcher and the keeper,
# two Wine process starts) until it has set the chip up, on a loaded machine.
NEW_KEEPER_S = 3.0
STOPPED_KEEPER_SAID = ("inpout32: the chip keeper did not answer within 5 s (stopped?); it was ended, and a new one "
                       "is started (every line high as it sets the chip up)")
DROPPED_PRESS_SAID = "; the press, 0xfb, came too late and was not written"


class Started:
    """A program started in a scratch folder with the library and its
    keeper (or `keeper_file` in its place): port_calls running `calls` (a
    program using the library as any may), or zelk_ctrl with the arguments
    `program_args`."""

    def __init__(self, *calls, chips=A1, program_args=None, keeper_file=None):
        harness.ensure_display()
        self.root = Path(tempfile.mkdtemp(prefix="zelk_usb_keeper_"))
        shutil.copy2(usb_harness.USB_LIBRARY, self.root / "inpout32.dll")
        usb_harness.beside_library(self.root)
        if keeper_file is not None:  # another file in the keeper's place
            shutil.copy2(keeper_file, self.root / usb_harness.KEEPER.name)
        if program_args is None:
            shutil.copy2(PORT_CALLS, self.root / "port_calls.exe")
            command = harness.wine_command(self.root / "port_calls.exe", self.root / "inpout32.dll", *calls)
        else:
            shutil.copy2(harness.PROGRAM, self.root / "zelk_ctrl.exe")
            command = harness.wine_command(self.root / "zelk_ctrl.exe", *program_args)
        (self.root / "ZELK4p.ini").write_text(usb_harness.settings(NAMED), newline="")
        self.trace = self.root / "chip.txt"
        env = dict(os.environ, ZELK_TEST_FTDI_CHIPS=chips, ZELK_TEST_FTDI_TRACE=harness.windows_path(self.trace))
        with open(self.root / "out", "wb") as out, open(self.root / "err", "wb") as err:
            self.proc = subprocess.Popen(command, cwd=self.root, env=env, stdin=subprocess.DEVNULL, stdout=out,
                                         stderr=err, start_new_session=True)

    def chip(self):
        return usb_harness.read_chip_trace(self.trace)

    def said(self):
        return (self.root / "err").read_bytes().decode("latin-1").replace("\r\n", "\n").splitlines()

    def wait_pins(self, what, test, after=0.0, timeout=60):
        """The first pin state after `after` (unix time) that passes test(pins)."""
        return usb_harness.wait_for(what, lambda: next(
            ((t, pins) for t, pins in usb_harness.pin_states(self.chip()) if t > after and test(pins)), None),
            timeout=timeout)

    def wait_closed(self, after):
        return usb_harness.wait_for("the chip closed", lambda: any(
            e.event == "close" and e.time > after for e in self.chip()))

    def close_boxes(self, timeout=60):
        """Presses OK on each box the program shows until it ends; the boxes' values."""
        deadline = time.monotonic() + timeout
        met = []
        while (box := harness._next_box(self.proc, deadline, "OK")) is not None:
            met.append(box.values)
        return met

    def cleanup(self):
        if self.proc.poll() is None:
            harness._kill(self.proc)
        self.proc.wait()
        kill_keepers(self.root)
        shutil.rmtree(self.root, ignore_errors=True)


def keeper_pids(root):
    """The Unix processes of keepers started from this folder."""
    found = []
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            command = (entry / "cmdline").read_bytes().decode("latin-1")
        except OSError:
            continue
        if usb_harness.KEEPER.name in command and " keep " in command.replace("\0", " "):
            try:
                if (entry / "cwd").resolve() == root.resolve():
                    found.append(int(entry.name))
            except OSError:
                pass
    return found


def kill_keepers(root):
    for pid in keeper_pids(root):
        try:
            os.kill(pid, signal.SIGKILL)
            os.kill(pid, signal.SIGCONT)  # a stopped one dies only once it runs
        except ProcessLookupError:
            pass


def the_keeper(run):
    """The pid of the program's one keeper, once it runs."""
    keepers = usb_harness.wait_for("the keeper", lambda: keeper_pids(run.root))
    if len(keepers) != 1:
        raise AssertionError(f"keepers {keepers}")
    return keepers[0]


def stop_keeper_into_hold(run, pressed, into_s, keeper=None):
    """SIGSTOP to the program's one keeper (`keeper`, when already found)
    `into_s` after the press: its pid and when it was stopped."""
    keeper = keeper or the_keeper(run)
    sleep_until(pressed + into_s)
    stopped = time.time()
    os.kill(keeper, signal.SIGSTOP)
    return keeper, stopped


def is_stopped(pid):
    """The process is stopped (and not yet gone)."""
    try:
        return Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[0] in ("T", "t")
    except OSError:
        return False


def sleep_until(unix_time):
    time.sleep(max(0.0, unix_time - time.time()))


@harness.require_tools(PORT_CALLS, usb_harness.USB_LIBRARY, usb_harness.KEEPER, usb_harness.FTD2XX)
class KeeperTest(unittest.TestCase):
    def test_a_program_killed_mid_hold_leaves_every_line_high(self):
        # A hold of 3 s, so that only the keeper can release within it.
        run = Started("out", "0x278", "0xfb", "sleep", "3000", "out", "0x278", "0xff")
        try:
            pressed, _ = run.wait_pins("the press", lambda pins: pins == 0xFB)
            sleep_until(pressed + KILL_INTO_HOLD_S)
            killed = time.time()
            os.kill(run.proc.pid, signal.SIGKILL)
            released, _ = run.wait_pins("every line high", lambda pins: pins == 0xFF, after=pressed)
            self.assertEqual(run.proc.wait(timeout=60), -signal.SIGKILL)
            self.assertLess(released - killed, RELEASE_WITHIN_S, run.chip())
            run.wait_closed(pressed)
            # The keeper goes with its program: nothing left behind.
            usb_harness.wait_for("the keeper ended", lambda: not keeper_pids(run.root))
        finally:
            run.cleanup()

    def test_zelk_ctrl_killed_50_ms_into_its_hold(self):
        # The row "SIGKILL mid-hold" of the table of promises.
        # Profile mode holds 100 ms: the program's own release would come 50 ms
        # after the kill. A kill that came too late to tell (the release was
        # already written: a busy machine) is tried again.
        for _ in range(5):
            run = Started(program_args=["-p", "3"])
            try:
                pressed, _ = run.wait_pins("the press", lambda pins: pins != 0xFF)
                sleep_until(pressed + KILL_INTO_HOLD_S)
                killed = time.time()
                os.kill(run.proc.pid, signal.SIGKILL)
                released, _ = run.wait_pins("every line high", lambda pins: pins == 0xFF, after=pressed)
                self.assertEqual(run.proc.wait(timeout=60), -signal.SIGKILL)
                if released < killed:
                    continue
                self.assertLess(released - killed, RELEASE_WITHIN_S, run.chip())
                run.wait_closed(pressed)
                return
            finally:
                run.cleanup()
        self.fail("the kill never came before the program's own release")

    def test_a_job_ended_as_a_whole_mid_hold(self):
        # A job that kills its processes, ended 50 ms into a hold by the
        # program itself (as a service manager or sandbox ends one); the
        # program never writes its release. Allowed to, the keeper leaves the
        # job and releases; held in it, it ends with the job, the line stays
        # low, and the library said so beforehand.
        for kind, released_by_keeper in (("breakaway", True), ("strict", False)):
            with self.subTest(job=kind):
                run = Started("job", kind, "out", "0x278", "0xfb", "sleep", "50", "endjob")
                try:
                    pressed, _ = run.wait_pins("the press", lambda pins: pins == 0xFB)
                    run.proc.wait(timeout=60)
                    self.assertEqual((run.root / "out").read_text().split(), ["job=1"])
                    if released_by_keeper:
                        released, _ = run.wait_pins("every line high", lambda pins: pins == 0xFF, after=pressed)
                        self.assertLess(released - pressed, KILL_INTO_HOLD_S + 1.0, run.chip())
                        self.assertEqual(run.said(), [])
                    else:
                        usb_harness.wait_for("the keeper ended with the job", lambda: not keeper_pids(run.root))
                        self.assertEqual(usb_harness.pin_states(run.chip())[-1][1], 0xFB, run.chip())
                        self.assertEqual(run.said(), [
                            "inpout32: the chip keeper runs inside the program's job, which lets no process leave "
                            "it: if the whole job is ended, a pressed button may stay pressed"])
                finally:
                    run.cleanup()

    def test_a_keeper_killed_mid_hold_is_replaced_at_once(self):
        # The library watches its keeper: killed 50 ms into a 10 s hold, it
        # is replaced at once, not at the program's next access, and the new
        # keeper makes every line high while it sets the chip up; the press
        # is never written again. The program's release, 10 s on, goes to it.
        run = Started("out", "0x278", "0xfb", "sleep", "10000", "out", "0x278", "0xff")
        try:
            pressed, _ = run.wait_pins("the press", lambda pins: pins == 0xFB)
            keeper = the_keeper(run)
            sleep_until(pressed + KILL_INTO_HOLD_S)
            killed = time.time()
            os.kill(keeper, signal.SIGKILL)
            released, _ = run.wait_pins("every line high", lambda pins: pins == 0xFF, after=pressed, timeout=30)
            self.assertLess(released - killed, NEW_KEEPER_S, run.chip())
            self.assertEqual(run.proc.wait(timeout=60), 0)
            events = [e.event for e in run.chip() if e.time > killed and e.chip == "A1"]
            self.assertEqual(events.count("open"), 1, events)  # the new keeper's
            self.assertNotIn("write 0xfb", events, events)
            self.assertEqual(events[-3:], ["write 0xff", "pins 0xff", "close"], events)
            self.assertEqual(run.said(), ["inpout32: the chip keeper had ended; a new one is started"])
        finally:
            run.cleanup()

    def test_a_keeper_stopped_mid_hold_is_ended_and_a_new_one_releases(self):
        # The program's release, 300 ms into the hold, meets a keeper stopped
        # 50 ms into it: after the library's patience the library ends it,
        # and a new keeper sets the chip up, every line high; the program
        # is told (a box: port_calls has no window) and goes on.
        run = Started("out", "0x278", "0xfb", "sleep", "300", "out", "0x278", "0xff", "in", "0x278")
        stopped_pid = None
        try:
            pressed, _ = run.wait_pins("the press", lambda pins: pins == 0xFB)
            stopped_pid, stopped = stop_keeper_into_hold(run, pressed, KILL_INTO_HOLD_S)
            bound = 0.3 + KEEPER_PATIENCE_S + NEW_KEEPER_S
            released, _ = run.wait_pins("every line high", lambda pins: pins == 0xFF, after=pressed,
                                        timeout=bound + 5)
            self.assertLess(released - stopped, bound, run.chip())
            # No sooner than the patience: the stopped keeper itself wrote nothing.
            self.assertGreater(released - stopped, KEEPER_PATIENCE_S, run.chip())
            boxes = run.close_boxes()
            self.assertEqual(run.proc.wait(timeout=60), 0)
            self.assertEqual([box["text"] for box in boxes], [STOPPED_KEEPER_SAID.removeprefix("inpout32: ")])
            self.assertEqual(run.said(), [STOPPED_KEEPER_SAID])
            self.assertEqual((run.root / "out").read_text().split(), ["in.0x0278=0xff"])
            events = [e.event for e in run.chip() if e.time > pressed and e.chip == "A1"]
            self.assertEqual(events.count("open"), 1, events)  # the new keeper's
            self.assertEqual(events[-3:], ["write 0xff", "pins 0xff", "close"], events)
            self.assertNotIn("write 0xfb", events, events)  # the open traces the pins the chip holds, no press
            # The stopped keeper was ended for good: it never runs again.
            usb_harness.wait_for("the stopped keeper gone", lambda: not is_stopped(stopped_pid))
            usb_harness.wait_for("no keeper left", lambda: not keeper_pids(run.root))
        finally:
            run.cleanup()

    def test_a_press_that_meets_a_stopped_keeper_is_not_written(self):
        # The keeper, started by a read of another address (which opens no
        # chip: the press then waits for the chip's set-up), is stopped
        # before the press: after the library's patience it is ended, and a
        # new keeper sets the chip up, every line high, but never presses.
        run = Started("in", "0x999", "sleep", "1000", "out", "0x278", "0xfb", "sleep", "300", "out", "0x278", "0xff")
        try:
            deadline = time.monotonic() + 60
            first = harness._next_box(run.proc, deadline, "OK")
            self.assertIsNotNone(first, run.said())
            usb_harness.wait_for("the read", lambda: (run.root / "out").read_text().split())
            _, stopped = stop_keeper_into_hold(run, time.time(), 0)
            set_up, _ = run.wait_pins("the new keeper's set-up", lambda pins: pins == 0xFF, after=stopped,
                                      timeout=1 + KEEPER_PATIENCE_S + NEW_KEEPER_S + 5)
            self.assertLess(set_up - stopped, 1 + KEEPER_PATIENCE_S + NEW_KEEPER_S, run.chip())
            self.assertEqual([box["text"] for box in run.close_boxes()],
                             [STOPPED_KEEPER_SAID.removeprefix("inpout32: ") + DROPPED_PRESS_SAID])
            self.assertEqual(run.proc.wait(timeout=60), 0)
            self.assertEqual(run.said()[1:], [STOPPED_KEEPER_SAID + DROPPED_PRESS_SAID])
            events = [e.event for e in run.chip() if e.chip == "A1"]
            self.assertNotIn("write 0xfb", events, events)
            self.assertEqual(events[-3:], ["write 0xff", "pins 0xff", "close"], events)
        finally:
            run.cleanup()

    def test_a_keeper_stopped_as_the_library_is_let_go_of(self):
        # FreeLibrary in the middle of a press, the keeper stopped: the
        # library waits its patience, says so (standard error alone, under
        # the loader's lock) and closes its pipe, starting no process there;
        # the keeper releases at once when it runs again.
        run = Started("out", "0x278", "0xfb", "sleep", "300", "free", "sleep", "60000")
        try:
            pressed, _ = run.wait_pins("the press", lambda pins: pins == 0xFB)
            pid, stopped = stop_keeper_into_hold(run, pressed, KILL_INTO_HOLD_S)
            usb_harness.wait_for("the library freed", lambda: (run.root / "out").read_text().split(),
                                 timeout=0.3 + KEEPER_PATIENCE_S + 5)
            freed = time.time()
            self.assertEqual((run.root / "out").read_text().split(), ["freed=1"])
            self.assertGreater(freed - stopped, KEEPER_PATIENCE_S)
            self.assertEqual(run.said(), ["inpout32: the chip keeper did not answer within 5 s (stopped?) as the "
                                          "library was let go of: it sets every line high and ends when it runs "
                                          "again"])
            self.assertEqual(usb_harness.pin_states(run.chip())[-1][1], 0xFB, run.chip())
            resumed = time.time()
            os.kill(pid, signal.SIGCONT)
            released, _ = run.wait_pins("every line high", lambda pins: pins == 0xFF, after=resumed)
            self.assertLess(released - resumed, RELEASE_WITHIN_S, run.chip())
            run.wait_closed(resumed)
            usb_harness.wait_for("the keeper ended", lambda: not keeper_pids(run.root))
        finally:
            run.cleanup()

    def test_a_program_killed_while_its_keeper_is_stopped(self):
        # Nothing releases while the keeper is stopped (there is no third
        # process); once it runs again it sets every line high at once, and
        # a press byte still waiting in its pipe, asked before the program
        # was killed, is never written.
        cases = {
            "mid-hold": (("out", "0x278", "0xfb", "sleep", "3000", "out", "0x278", "0xff"), 0xFB),
            "a press waiting in its pipe": (("in", "0x278", "sleep", "500", "out", "0x278", "0xfb", "sleep", "3000"),
                                            0xFF),
        }
        for name, (calls, held) in cases.items():
            with self.subTest(name):
                run = Started(*calls)
                try:
                    if held == 0xFB:
                        pressed, _ = run.wait_pins("the press", lambda pins: pins == 0xFB)
                        pid, stopped = stop_keeper_into_hold(run, pressed, KILL_INTO_HOLD_S)
                    else:
                        usb_harness.wait_for("the chip read", lambda: (run.root / "out").read_text().split())
                        pid, stopped = stop_keeper_into_hold(run, time.time(), 0)
                        # The program asks for its press 0.5 s on, without waiting for the keeper.
                        sleep_until(stopped + 2.5)
                    os.kill(run.proc.pid, signal.SIGKILL)
                    self.assertEqual(run.proc.wait(timeout=60), -signal.SIGKILL)
                    self.assertEqual(usb_harness.pin_states(run.chip())[-1][1], held, run.chip())
                    resumed = time.time()
                    os.kill(pid, signal.SIGCONT)
                    released, _ = run.wait_pins("every line high", lambda pins: pins == 0xFF, after=resumed)
                    self.assertLess(released - resumed, RELEASE_WITHIN_S, run.chip())
                    events = [e.event for e in run.chip() if e.time > stopped]
                    self.assertNotIn("write 0xfb", events, events)
                    run.wait_closed(resumed)
                    usb_harness.wait_for("the keeper ended", lambda: not keeper_pids(run.root))
                finally:
                    run.cleanup()


if __name__ == "__main__":
    unittest.main()
