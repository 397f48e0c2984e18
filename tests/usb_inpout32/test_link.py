"""The link between the USB port library and its chip keeper: no other
process of the user can take it over, no child of the program holds it, and
no wait for the keeper outlasts the library's patience (5 s). Pipes made in
advance by every name the library could once have picked (its process id, a
count and the tick count) reach nothing; a child the program starts, which
inherits every inheritable handle, does not keep the keeper from releasing
when the program is killed; a keeper file whose launcher never ends costs an
access 5 s, and that launcher, which the library started, is ended."""
import os
import signal
import subprocess
import time
import unittest
from pathlib import Path

import usb_harness
from usb_harness import harness
from test_keeper import A1, KILL_INTO_HOLD_S, NAMED, RELEASE_WITHIN_S, Started, sleep_until
from test_library import PORT_CALLS
from late_tries import Late, TriedAgainWhenLate

TOOLS = harness.BUILD / "tests" / "usb_inpout32"
SQUATTER = Path(os.environ.get("ZELK_TEST_USB_PIPE_SQUATTER", TOOLS / "pipe_squatter.exe"))
HUNG_LAUNCHER = Path(os.environ.get("ZELK_TEST_USB_HUNG_LAUNCHER", TOOLS / "hung_launcher.exe"))
# The library's patience with its keeper (keeper_link.cpp).
PATIENCE_S = 5.0


def processes(root, word):
    """Unix pids of Wine processes started in `root` whose command line has `word`."""
    found = []
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            command = (entry / "cmdline").read_bytes().decode("latin-1")
            if word in command and (entry / "cwd").resolve() == Path(root).resolve():
                found.append(int(entry.name))
        except OSError:
            continue
    return found


def kill_all(pids):
    for pid in pids:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


@harness.require_tools(PORT_CALLS, SQUATTER, HUNG_LAUNCHER, usb_harness.USB_LIBRARY, usb_harness.KEEPER,
                       usb_harness.FTD2XX)
class LinkTest(TriedAgainWhenLate):
    def test_pipes_named_in_advance_reach_nothing(self):
        # The squatter makes its names while the program sleeps, for the
        # ticks around the program's first access, which starts the keeper;
        # the press goes as asked, and no keeper opens a pipe it made. A
        # squatter too slow (a loaded machine), or an access outside its
        # ticks, tells nothing: tried again.
        run = Started("sleep", "9000", "tick", "out", "0x278", "0xfb", "sleep", "300", "out", "0x278", "0xff")
        said_by_squatter = run.root / "squatter"
        with open(said_by_squatter, "wb") as out:
            squatter = subprocess.Popen(harness.wine_command(SQUATTER, "port_calls.exe", "5000", "5000"),
                                        cwd=run.root, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.DEVNULL,
                                        start_new_session=True)
        try:
            boxes = run.close_boxes(timeout=60)  # a program told its link failed
            self.assertEqual(run.proc.wait(timeout=60), 0)
            self.assertEqual(squatter.wait(timeout=60), 0)
            lines = said_by_squatter.read_text().splitlines()
            _, _, first, last, ready = lines[0].split()
            tick = int((run.root / "out").read_text().split("tick=")[1].split()[0])
            if not int(ready) < tick or not int(first) <= tick < int(last) - 500:
                raise Late(f"the squatter's names (ticks {first} to {last}, made by {ready}) did not cover the "
                           f"access at {tick}")
            self.assertEqual([line for line in lines if line.split()[0] in ("reached", "read")], [], lines)
            self.assertEqual((run.said(), boxes), ([], []))
            self.assertEqual([byte for byte, _, end in usb_harness.presses(run.chip())], [0xFB], run.chip())
        finally:
            if squatter.poll() is None:
                squatter.kill()
            squatter.wait()
            run.cleanup()

    def test_a_child_of_the_program_holds_no_end_of_the_link(self):
        # The child inherits every inheritable handle of the program: were
        # the program's end of the requests one of them, the keeper would
        # never see the program end, and never release.
        run = Started("out", "0x278", "0xfb", "spawn", "sleep", "3000", "out", "0x278", "0xff")
        try:
            pressed, _ = run.wait_pins("the press", lambda pins: pins == 0xFB)
            usb_harness.wait_for("the child", lambda: "spawned=1" in (run.root / "out").read_text())
            sleep_until(pressed + KILL_INTO_HOLD_S)
            killed = time.time()
            os.kill(run.proc.pid, signal.SIGKILL)
            released, _ = run.wait_pins("every line high", lambda pins: pins == 0xFF, after=pressed, timeout=15)
            self.assertLess(released - killed, RELEASE_WITHIN_S, run.chip())
            self.assertEqual(run.proc.wait(timeout=60), -signal.SIGKILL)
        finally:
            kill_all(processes(run.root, "port_calls.exe"))
            run.cleanup()

    def test_a_launcher_that_never_ends_costs_the_patience_alone(self):
        # Profile mode's accesses each start a keeper and each give up after
        # 5 s (the cause said once, in a box), where a 30 s wait would take
        # a minute; the launchers the library started are ended.
        started = time.monotonic()
        run = Started(program_args=["-p", "3"], keeper_file=HUNG_LAUNCHER)
        try:
            boxes = run.close_boxes(timeout=120)
            self.assertEqual(run.proc.wait(timeout=60), 0)
            took = time.monotonic() - started
            said = run.said()
            self.assertEqual(len(said), 1, said)
            self.assertRegex(said[0], r"^inpout32: the chip keeper .*zelk-chip-keeper\.exe could not be started "
                                      r"\(its launcher did not end within 5 s\)\. Nothing is pressed$")
            self.assertEqual([box["text"] for box in boxes], [said[0].removeprefix("inpout32: ")])
            # Two accesses at 5 s each, the program's start and its box, with
            # room for a loaded machine; far below two waits of 30 s.
            self.assertLess(took, 4 * PATIENCE_S + 15, said)
            self.assertEqual(run.chip(), [])
            usb_harness.wait_for("the launchers ended", lambda: not processes(run.root, " launch "))
        finally:
            kill_all(processes(run.root, " launch "))
            run.cleanup()


if __name__ == "__main__":
    unittest.main()
