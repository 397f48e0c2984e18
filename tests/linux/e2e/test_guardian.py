"""Whatever ends the program during the hold, the button comes up. Killed
by SIGKILL (alone or with its whole process group), which no handler can
see, 255 still reaches the port within 50 ms of the kill, also where
close_range is refused; so it does when memory runs out after the press
byte, where the run then ends normally (status 0, or 1 with its message)
and never by a crash. pkill aimed at the program by name or command line
leaves its guardian ("lines-guardian"), which releases. A press write
answered late is never preceded by the guardian's 255. Without a process
group of its own for the guardian nothing is pressed. The OOM killer
scores the program above its guardian. A normal press leaves nothing
behind that writes to the port after the run."""
import contextlib
import ctypes
import os
import signal
import subprocess
import sys
import time
import unittest
from pathlib import Path

import linux_harness as h

sys.path.insert(0, str(h.REPO / "tests" / "cases"))
from late_tries import assert_in_time  # noqa: E402

KILL_AFTER_MS = 50
RELEASE_AFTER_KILL_MS = 50


def released(events):
    return any(e.what == "PPWDATA" and e.byte == 0xFF and not e.refused for e in events)


def children_of(pid):
    try:
        return [int(word) for word in Path(f"/proc/{pid}/task/{pid}/children").read_text().split()]
    except OSError:
        return []


def pressed(events):
    return any(e.what == "PPWDATA" and e.byte != 0xFF and not e.refused for e in events)


def press_seen():
    return h.wait_until(lambda: pressed(h.read_trace(h.machine().trace)), 5, step_s=0.001)


def own_session():
    os.setsid()


PR_SET_CHILD_SUBREAPER = 36


@contextlib.contextmanager
def adopting_orphans():
    """The test process as the subreaper of what its runs leave behind."""
    libc = ctypes.CDLL(None, use_errno=True)
    assert libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0
    try:
        yield
    finally:
        libc.prctl(PR_SET_CHILD_SUBREAPER, 0, 0, 0, 0)


class GuardianTest(h.LinuxProgramTestCase):
    def test_sigkill_during_the_hold_still_releases_the_button(self):
        cases = [  # what the simulator kills, the option, how the program is started
            ("the program", f"press:{int(signal.SIGKILL)}:{KILL_AFTER_MS}", None),
            # A group of its own, so that the kill reaches the program's whole group and not the test's.
            ("its process group", f"press:{int(signal.SIGKILL)}:{KILL_AFTER_MS}:group", lambda: os.setpgid(0, 0)),
        ]
        for killed, option, preexec in cases:
            with self.subTest(killed=killed):
                run = h.run_program(["-v", "-p", "2"], simulator_options=["--signal-at", option], preexec=preexec)
                self.assertEqual(run.exit_code, -signal.SIGKILL, run.describe())
                # Whatever releases the button may write after the program is gone.
                trace = h.trace_once(released)
                writes = [e for e in trace if e.what == "PPWDATA"]
                self.assertEqual([(w.byte, w.refused) for w in writes], [(0xFD, False), (0xFF, False)],
                                 f"{trace!r} {run.describe()}")
                (kill,) = [e for e in trace if e.what == "SIGNAL"]
                self.assertLess(writes[0].time, kill.time)
                self.assertLess((writes[1].time - kill.time) * 1000, RELEASE_AFTER_KILL_MS, f"{trace!r}")
                # And the port is let go.
                trace = h.trace_once(lambda events: events[-1].what in ("PPRELEASE", "CLOSE while claimed"))
                self.assertIn(trace[-1].what, ("PPRELEASE", "CLOSE while claimed"), f"{trace!r}")

    def test_sigkill_during_the_hold_releases_where_close_range_is_refused(self):
        # The guardian must not keep the program's end of its socket (the
        # release would wait for the deadline) nor the caller's standard
        # output (a caller reading it would wait for the guardian's end).
        for mode in ("close-range-enosys", "close-range-eperm"):
            with self.subTest(close_range=mode):
                run = self.run_ending(["-v", "-p", "2"], env=h.failing_calls(mode),
                                      simulator_options=["--signal-at", f"press:{int(signal.SIGKILL)}:{KILL_AFTER_MS}"])
                self.assertEqual(run.exit_code, -signal.SIGKILL, run.describe())
                trace = h.trace_once(released)
                writes = [e for e in trace if e.what == "PPWDATA"]
                self.assertEqual([(w.byte, w.refused) for w in writes], [(0xFD, False), (0xFF, False)],
                                 f"{trace!r} {run.describe()}")
                (kill,) = [e for e in trace if e.what == "SIGNAL"]
                after_ms = (writes[1].time - kill.time) * 1000
                assert_in_time(after_ms, RELEASE_AFTER_KILL_MS + h.allowed_lateness_ms(kill.time, writes[1].time),
                               f"the release after the kill {trace!r}")

    def test_pkill_aimed_at_the_program_leaves_its_guardian(self):
        patterns = [  # pkill's words before the session and the pattern
            (["-f"], "zelk_ctrl"),
            ([], "zelk"),
            (["-f"], "zelk"),
            ([], "zelk_ctrl"),
        ]
        for words, pattern in patterns:
            with self.subTest(pkill=" ".join([*words, pattern])):
                noted = {}

                def during(proc):
                    self.assertTrue(press_seen(), "no press byte")
                    # Held where pkill finds it pressing, however long pkill takes.
                    os.kill(proc.pid, signal.SIGSTOP)
                    guardians = children_of(proc.pid)
                    self.assertEqual(len(guardians), 1, f"the program's children: {guardians}")
                    noted["comm"] = Path(f"/proc/{guardians[0]}/comm").read_bytes()
                    noted["cmdline"] = Path(f"/proc/{guardians[0]}/cmdline").read_bytes()
                    subprocess.run(["pkill", "-9", *words, "-s", str(proc.pid), pattern], check=False)
                    noted["killed"] = time.monotonic()

                run = self.run_ending(["-p", "2"], preexec=own_session, while_running=during)
                self.assertEqual(run.exit_code, -signal.SIGKILL, run.describe())
                trace = h.trace_once(released)
                writes = [(e.byte, e.refused) for e in trace if e.what == "PPWDATA"]
                self.assertEqual(writes, [(0xFD, False), (0xFF, False)], f"{trace!r} {run.describe()}")
                release = [e.time for e in trace if e.what == "PPWDATA"][1]
                after_ms = (release - noted["killed"]) * 1000
                assert_in_time(after_ms, RELEASE_AFTER_KILL_MS + h.allowed_lateness_ms(noted["killed"], release),
                               f"the release after pkill {trace!r}")
                # Its name and command line, as ps and pkill see them.
                self.assertEqual(noted["comm"], b"lines-guardian\n")
                self.assertEqual(noted["cmdline"].rstrip(b"\0"), b"lines-guardian")

    def test_a_press_write_answered_late_is_never_preceded_by_the_guardians_release(self):
        # The press byte reaches the port 400 ms after it was asked, longer
        # than the hold and the guardian's margin together.
        run = self.run_ending(["-p", "2"], simulator_options=["--late-press", "400"])
        self.assertExit(run, 0)
        self.assertOnePress(run, 2)

    def test_a_guardian_that_dies_as_it_is_armed_is_a_refusal(self):
        # Its end of file is no answer: nothing may be pressed.
        run = self.run_ending(["-p", "2"], env=h.failing_calls("guardian-dies-at-arm"))
        self.assertExit(run, 1)
        self.assertNothingWritten(run)
        self.assertEqual(run.error_lines, ["zelk_ctrl: the process that releases the button should this one end is "
                                           "gone; nothing was pressed"], run.describe())

    def test_a_guardian_left_in_the_programs_group_is_a_refusal(self):
        run = self.run_ending(["-p", "2"], env=h.failing_calls("setpgid-refused"))
        self.assertExit(run, 1)
        self.assertNothingWritten(run)
        self.assertEqual(run.error_lines, ["zelk_ctrl: cannot put the process that releases the button should this "
                                           "one end in a process group of its own: Operation not permitted; nothing "
                                           "was pressed"], run.describe())

    def test_the_oom_killer_scores_the_program_above_its_guardian(self):
        noted = {}

        def during(proc):
            self.assertTrue(press_seen(), "no press byte")
            os.kill(proc.pid, signal.SIGSTOP)  # held while both are read
            try:
                (guardian,) = children_of(proc.pid)
                for who, pid in (("program", proc.pid), ("guardian", guardian)):
                    noted[who] = [int(Path(f"/proc/{pid}/{name}").read_text()) for name in ("oom_score_adj",
                                                                                             "oom_score")]
            finally:
                os.kill(proc.pid, signal.SIGCONT)

        run = self.run_ending(["-p", "2"], while_running=during)
        self.assertExit(run, 0)
        self.assertGreater(noted["program"][0], noted["guardian"][0], noted)
        self.assertGreater(noted["program"][1], noted["guardian"][1], noted)

    def test_the_guardian_holds_two_descriptors_blocks_every_signal_and_has_a_group_of_its_own(self):
        noted = {}

        def during(proc):
            self.assertTrue(press_seen(), "no press byte")
            os.kill(proc.pid, signal.SIGSTOP)  # held while the guardian is read
            try:
                (guardian,) = children_of(proc.pid)
                noted["guardian"] = guardian
                noted["program's group"] = os.getpgid(proc.pid)
                fds = Path(f"/proc/{guardian}/fd")
                noted["descriptors"] = sorted(os.readlink(fds / name).split(":")[0] for name in os.listdir(fds))
                status = dict(line.split(":\t", 1) for line in Path(f"/proc/{guardian}/status").read_text().splitlines())
                noted["blocked"] = int(status["SigBlk"], 16)
                noted["group"] = int(Path(f"/proc/{guardian}/stat").read_text().rsplit(")", 1)[1].split()[2])
            finally:
                os.kill(proc.pid, signal.SIGCONT)

        run = self.run_ending(["-p", "2"], while_running=during)
        self.assertExit(run, 0)
        # The claimed port and its end of the socket; no standard descriptor.
        self.assertEqual(noted["descriptors"], ["/dev/parport0", "socket"], noted)
        every_signal_but_kill_and_stop = (1 << 64) - 1 & ~(1 << (signal.SIGKILL - 1)) & ~(1 << (signal.SIGSTOP - 1))
        self.assertEqual(hex(noted["blocked"]), hex(every_signal_but_kill_and_stop))
        self.assertEqual(noted["group"], noted["guardian"])
        self.assertNotEqual(noted["group"], noted["program's group"])

    def test_a_fault_signal_mid_hold_releases_through_its_handler_with_the_guardian_stopped(self):
        # The guardian held out of the way, only the program's own handler
        # can release. The test adopts the orphaned guardian (a subreaper in
        # the same session), or else the kernel would continue it: a stopped
        # process whose group is orphaned gets SIGHUP and SIGCONT.
        for signum in (signal.SIGSEGV, signal.SIGABRT):
            with self.subTest(signal=signum.name):
                noted = {}

                def during(proc):
                    self.assertTrue(press_seen(), "no press byte")
                    (guardian,) = children_of(proc.pid)
                    os.kill(guardian, signal.SIGSTOP)
                    try:
                        noted["sent"] = time.monotonic()
                        os.kill(proc.pid, signum)
                        h.wait_until(lambda: released(h.read_trace(h.machine().trace)), 1)
                    finally:
                        os.kill(guardian, signal.SIGCONT)
                        noted["guardian"] = guardian

                with adopting_orphans():
                    run = self.run_ending(["-p", "2"], while_running=during)
                    os.waitpid(noted["guardian"], 0)
                self.assertEqual(run.exit_code, -signum, run.describe())
                trace = h.trace_once(released)
                writes = [e for e in trace if e.what == "PPWDATA"]
                self.assertEqual([(w.byte, w.refused) for w in writes[:2]], [(0xFD, False), (0xFF, False)],
                                 f"{trace!r}")
                after_ms = (writes[1].time - noted["sent"]) * 1000
                assert_in_time(after_ms, RELEASE_AFTER_KILL_MS + h.allowed_lateness_ms(noted["sent"], writes[1].time),
                               f"the release after {signum.name} {trace!r}")

    def test_a_normal_press_leaves_nothing_that_writes_later(self):
        for words in (["-p", "4"], ["-v", "-p", "4"]):
            with self.subTest(words=words):
                run = h.run_program(words)
                self.assertExit(run, 0)
                self.assertOnePress(run, 4)
                # Anything still watching over the press has nothing more to write.
                later = h.trace_once(lambda events: len(events) > len(run.trace), deadline_s=0.3)
                self.assertEqual(later, run.trace, run.describe())

    def test_memory_running_out_after_the_press_byte_still_releases_on_time(self):
        for words in (["-p", "1"], ["-v", "-p", "1"], ["-v", "-l", "-p", "1"]):
            with self.subTest(words=words):
                run = h.run_program(words, env=h.failing_calls("memory-after-press"))
                self.assertIn(run.exit_code, (0, 1), run.describe())  # never a crash signal
                trace = h.trace_once(released)
                writes = [(e.byte, e.refused) for e in trace if e.what == "PPWDATA"]
                self.assertEqual(writes, [(0xFE, False), (0xFF, False)], f"{trace!r} {run.describe()}")
                press, release = [e for e in trace if e.what == "PPWDATA"]
                self.assertHeldOrSaid(run, press, release)


if __name__ == "__main__":
    unittest.main()
