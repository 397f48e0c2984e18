"""The port keeper behind the Wine port library, end to end on the
simulated ppdev port (bridge_harness.py): no way of ending the Windows
program during a hold leaves the button pressed (255 within 50 ms of the
end, read from the port's trace), the port is free between presses for
other programs, a port that went away is said once and found again, and
the keeper serves no process of another user. Needs root and a display.

    python3 tests/wine_bridge/test_keeper.py -v
"""
import errno
import os
import signal
import socket
import struct
import subprocess
import tempfile
import threading
import time
import unittest

from bridge_harness import (BUTTON_BYTES, HOLD_LATE_MS, KEEPER, MAIN_TITLE, NATIVE, WINE, BridgeCase,
                            WindowRun, assert_released_soon_after, bridge, guardian_of, ini, keepers, probe_ok,
                            process_state, run_launcher, set_hold, simdrive, the_keeper)
import harness as wine_harness  # noqa: E402  (on the path bridge_harness sets)
import linux_harness as h  # noqa: E402
from pkill_mid_hold import ReadyPkill, assert_killed_before_its_own_end  # noqa: E402

BOX_TITLE = "inpout32.dll"


def trace_now():
    return h.read_trace(bridge().machine.trace)


def wait_for(find, deadline_s=15):
    deadline = time.monotonic() + deadline_s
    while time.monotonic() < deadline:
        found = find(trace_now())
        if found is not None:
            return found
        time.sleep(0.002)
    raise AssertionError(f"not in the trace within {deadline_s} s: {[(e.what, e.byte) for e in trace_now()]}")


def port_writes(trace):
    return [e for e in trace if e.what == "PPWDATA"]


def press_write(trace):
    return next((e for e in trace if e.what == "PPWDATA" and e.byte != 0xFF and not e.refused), None)


def release_after(moment):
    return lambda trace: next((e for e in trace if e.what == "PPWDATA" and e.byte == 0xFF and e.time >= moment),
                              None)


def unplug_port(machine, deadline_s=5):
    """Unmounts the simulated port, once the kernel has let go of the
    keeper's last descriptor (FUSE answers a close a moment later)."""
    deadline = time.monotonic() + deadline_s
    while subprocess.run(["umount", "/dev/parport0"], capture_output=True).returncode != 0:
        if time.monotonic() > deadline:
            raise AssertionError("/dev/parport0 stays busy")
        time.sleep(0.01)
    machine.stop_simulator()


def restart_wine():
    """After wineserver -k: the harness's server again, in the namespace."""
    server = str(WINE.parent / "wineserver")
    subprocess.run([server, "-w"], check=False, timeout=120)
    subprocess.run([server, "-p"], check=True, timeout=60)
    wine_harness.winprobe("list")


class KeeperCase(BridgeCase):
    def setUp(self):
        # A case that ends during a hold leaves its keeper to write 255 as its
        # window goes: waited for, so that the 255 is not read as this case's.
        h.wait_until(lambda: not keepers(), 10)

    def window_pressing(self, hold_ms, button=3, **options):
        """A window on the port, its hold set to hold_ms and `button` clicked:
        (the window, the press byte's write)."""
        window = WindowRun(settings=ini("0x278"), **options)
        self.addCleanup(window.cleanup)
        set_hold(window, hold_ms)
        window.click(f"P{button}")
        return window, wait_for(press_write)

    def assertReleasedSoonAfter(self, ended, ending_took_ms=0.0):
        """The release soon after the program's end, which came at `ended` or,
        for an act that takes time of its own, at most `ending_took_ms` later;
        the claim's end that follows."""
        release = wait_for(release_after(ended))
        assert_released_soon_after(ended, release.time, f"end to release: {trace_now()}", ending_took_ms)
        # ...and the claim given back: the port is free for the next program.
        return wait_for(lambda trace: next((e for e in trace if e.what in ("PPRELEASE", "CLOSE while claimed")
                                     and e.time >= release.time), None))


class PatternKills(KeeperCase):
    """`pkill -9 zelk` and `pkill -9 -f zelk` during a hold, as a user ends
    "everything zelk", limited to the run's session and its keeper's (a
    session of its own) so that other runs on the machine are left alone:
    they end the program, never its keeper (run as lines-keeper), which
    releases at the program's end and gives the port back itself. (The
    keeper's guardian, forked from it, is named lines-guardian in name and
    command line, so neither form reaches it.)"""

    def test_pkill_zelk_mid_hold_ends_the_program_and_its_keeper_releases(self):
        for options in ([], ["-f"]):
            with self.subTest(pkill=" ".join(["pkill", "-9", *options, "zelk"])):
                self.pkill_mid_hold(options)

    def pkill_mid_hold(self, options):
        noted = {}

        def during_hold(proc):
            press = wait_for(press_write)
            noted["keeper"] = the_keeper()
            with ReadyPkill(f"{os.getsid(proc.pid)},{noted['keeper']}", "zelk", options) as pkill:
                time.sleep(max(0.0, press.time + 0.05 - time.monotonic()))
                noted["at"] = time.monotonic()
                noted["said"] = pkill.now()
                noted["done"] = time.monotonic()

        # In a session of its own, as a shell's job.
        run = run_launcher(["-p", "3"], while_running=during_hold, preexec=os.setsid)
        press = press_write(trace_now())
        own_release = release_after(press.time)(trace_now())
        assert_killed_before_its_own_end(run.exit_code, own_release and own_release.time, noted["done"],
                                         noted["said"])
        self.assertEqual(run.exit_code, -signal.SIGKILL, run.describe())
        self.assertNotIn(f"(pid {noted['keeper']})", noted["said"], "pkill killed the keeper")
        # The guardian, forked from the keeper, has its command line too.
        killed = {line.split(" killed ")[0] for line in noted["said"].splitlines()}
        self.assertLessEqual(killed, {"zelk_ctrl.exe"}, noted["said"])
        given_back = self.assertReleasedSoonAfter(noted["at"], 1000 * (noted["done"] - noted["at"]))
        # The keeper's own end: a keeper killed leaves only its descriptor closed.
        self.assertEqual(given_back.what, "PPRELEASE", f"{noted['said']!r}: {trace_now()}")


class EndedDuringTheHold(KeeperCase):
    def end_profile_run_during_hold(self, end):
        ended = []

        def during_hold(proc):
            press = wait_for(press_write)
            time.sleep(max(0.0, press.time + 0.05 - time.monotonic()))
            # The moment before the act: a release it causes comes after it,
            # even when this test is not scheduled again until later.
            ended.append(time.monotonic())
            end(proc)

        run = run_launcher(["-p", "3"], while_running=during_hold)
        press = press_write(trace_now())
        self.assertEqual(press.byte, BUTTON_BYTES[3], run.describe())
        # On a busy machine this test may wake after the hold's end: the
        # hold's own release then comes before the act, which met no hold.
        if release_after(press.time + h.HOLD_MS / 1000)(trace_now()) is not None and \
                release_after(ended[0])(trace_now()) is None:
            raise h.Late(f"the act came after the hold's end: {run.describe()}")
        self.assertReleasedSoonAfter(ended[0])

    def test_profile_mode_killed_or_signalled_50_ms_into_the_hold(self):
        for name in ("SIGKILL", "SIGTERM", "SIGHUP", "SIGQUIT", "SIGALRM"):
            with self.subTest(signal=name):
                self.end_profile_run_during_hold(lambda proc, number=getattr(signal, name): os.kill(proc.pid, number))

    def end_window_during_hold(self, end):
        window, press = self.window_pressing(3000)
        time.sleep(max(0.0, press.time + 1.0 - time.monotonic()))
        ended = time.monotonic()
        ended = end(window) or ended  # the moment of the act itself, when it knows it
        ending_took_ms = 0.0
        if isinstance(ended, tuple):  # an act that ends the program at some moment of its own run
            ended, done = ended
            ending_took_ms = (done - ended) * 1000
        self.assertEqual(press.byte, BUTTON_BYTES[3])
        self.assertReleasedSoonAfter(ended, ending_took_ms)

    def test_window_mode_killed_one_second_into_a_three_second_hold(self):
        self.end_window_during_hold(lambda window: os.killpg(window.proc.pid, signal.SIGKILL))

    def test_window_mode_ended_by_wineserver_k_during_the_hold(self):
        try:
            def kill_every_wine_process(window):
                # The server kills the programs somewhere within the client's run.
                act = time.monotonic()
                subprocess.run([str(WINE.parent / "wineserver"), "-k"], check=False, timeout=60)
                return act, time.monotonic()

            self.end_window_during_hold(kill_every_wine_process)
        finally:
            restart_wine()

    def test_window_mode_losing_its_display_connection_during_the_hold(self):
        # xdotool windowkill: the X server drops the program's connection, as
        # a window manager's force-quit or a logout does.
        def drop_display(window):
            ids = subprocess.run(["xdotool", "search", "--name", f"^{MAIN_TITLE}$"], capture_output=True,
                                 text=True, check=True).stdout.split()
            act = time.monotonic()
            subprocess.run(["xdotool", "windowkill", ids[0]], check=True)
            # The program then ends at a moment of its own: Wine's teardown
            # takes its time, the longer the busier the machine; the release
            # is due from that end on.
            window.proc.wait(30)
            return act, time.monotonic()

        self.end_window_during_hold(drop_display)


class PortBetweenPresses(KeeperCase):
    def test_an_idle_window_leaves_the_port_to_the_native_program(self):
        window = WindowRun(settings=ini("0x278"))
        self.addCleanup(window.cleanup)
        window.click("P1")
        window.wait_writes(2)
        wait_for(lambda trace: next((e for e in trace if e.what == "PPRELEASE"), None), deadline_s=5)
        native = subprocess.run([str(NATIVE / "src" / "linux" / "zelk_ctrl"), "-p", "2"], cwd=window.workdir,
                                capture_output=True, timeout=10)
        self.assertEqual(native.returncode, 0, native.stderr)
        window.click("P4")
        writes = [e.byte for e in window.trace()]
        deadline = time.monotonic() + 15
        while len(writes) < 6 and time.monotonic() < deadline:
            time.sleep(0.01)
            writes = [e.byte for e in window.trace()]
        self.assertEqual(writes, [0xFE, 0xFF, 0xFD, 0xFF, 0xF7, 0xFF])

    def test_two_windows_take_turns_each_press_whole(self):
        first = WindowRun(settings=ini("0x278"))
        self.addCleanup(first.cleanup)
        second = WindowRun(settings=ini("0x278"))
        self.addCleanup(second.cleanup)
        for window, button in ((first, "P1"), (second, "P2"), (first, "P3"), (second, "P4")):
            before = len([e for e in trace_now() if e.what == "PPWDATA"])
            window.click(button)
            wait_for(lambda trace: (len([e for e in trace if e.what == "PPWDATA"]) >= before + 2) or None)
        writes = [e for e in trace_now() if e.what == "PPWDATA"]
        self.assertEqual([w.byte for w in writes], [0xFE, 0xFF, 0xFD, 0xFF, 0xFB, 0xFF, 0xF7, 0xFF])
        self.assertTrue(all(w.time >= p.time for p, w in zip(writes, writes[1:])))

    def test_a_port_gone_mid_hold_is_said_once_and_found_again_when_back(self):
        # A port gone says ENODEV, or EIO (as some adapters do): either is a
        # lost port, opened afresh, never a release refused and kept.
        for error, words in ((errno.ENODEV, "No such device"), (errno.EIO, "Input/output error")):
            with self.subTest(errno.errorcode[error]):
                self.port_gone_mid_hold(error, words)

    def port_gone_mid_hold(self, error, words):
        # Unplugged 300 ms into a 1 s hold: the release cannot reach it.
        h.wait_until(lambda: not keepers(), 10)  # the last subtest's window's keeper, ending
        m = bridge().machine
        m.start_simulator("--vanish-at", "press:300", "--vanish-errno", str(error))
        window = WindowRun(settings=ini("0x278"))
        try:
            self.window_loses_its_port(m, window, words)
        finally:
            window.cleanup()
            m.start_simulator()

    def window_loses_its_port(self, m, window, words):
        set_hold(window, 1000)
        window.click("P2")
        box = probe_ok("message-box", "--title", BOX_TITLE, "--press", "OK")
        self.assertIn(f"parport0 at 0x278 was lost: {words}", box.values.get("text", ""), box.values)
        # While it stays away, a click may say that it cannot be opened (a
        # cause of its own), once; later clicks say nothing more.
        window.click("P2")
        wine_harness.winprobe("message-box", "--title", BOX_TITLE, "--timeout", "3", "--press", "OK")
        window.click("P2")
        none = wine_harness.winprobe("message-box", "--title", BOX_TITLE, "--timeout", "3", "--press", "OK")
        self.assertNotEqual(none.exit_code, 0, none.values)
        unplug_port(m)
        m.start_simulator()  # plugged in again
        plugged = time.monotonic()
        window.click("P3")
        found_again = wait_for(lambda trace: next((e for e in trace if e.what == "PPWDATA" and e.byte == 0xFB
                                                   and e.time >= plugged), None))
        wait_for(release_after(found_again.time))


class BusyPort(KeeperCase):
    def test_a_press_that_cannot_get_the_port_is_said_and_never_written_later(self):
        # Another program holds the port past the keeper's patience (2 s):
        # the press is said once and dropped, and nothing reaches the port
        # when the holder lets go afterwards.
        with h.HeldPort() as held:
            run = run_launcher(["-p", "3"])
            held.release()
        time.sleep(0.5)
        self.assertEqual(run.exit_code, 0, run.describe())
        self.assertEqual(run.stderr.decode(),
                         "inpout32: the parallel port parport0 at 0x278 is busy: another program holds it\n",
                         run.describe())
        self.assertEqual([e for e in trace_now() if e.what == "PPWDATA"], [], run.describe())


    def test_a_click_on_a_port_held_elsewhere_waits_for_it_once(self):
        # The press waits the keeper's patience (2 s); the 255 of the press
        # that never happened does not wait again.
        with h.HeldPort() as held:
            run_launcher(["-p", "3"])
            held.release()
        claims = [e for e in trace_now() if e.what.startswith("PPCLAIM")]
        span = claims[-1].time - claims[0].time
        self.assertGreater(span, 1.9, claims)
        self.assertLess(span, 3.0, claims)

    def test_a_port_let_go_of_within_the_patience_takes_the_press(self):
        # The claim's wait is cut every 20 ms to look at the clock: each cut
        # is waited again, so a holder that lets go after 400 ms is waited for.
        with h.HeldPort() as held:
            def let_go_soon(proc):
                wait_for(lambda trace: next((e for e in trace if e.what == "PPCLAIM waiting"), None))
                time.sleep(0.4)
                held.release()

            run = run_launcher(["-p", "3"], while_running=let_go_soon)
        self.assertEqual((run.exit_code, run.stderr), (0, b""), run.describe())
        self.assertEqual([e.byte for e in port_writes(run.trace)], [BUTTON_BYTES[3], 0xFF], run.describe())

    def test_each_dropped_press_is_said_on_standard_error_and_in_one_box(self):
        busy = "inpout32: the parallel port parport0 at 0x278 is busy: another program holds it"
        with h.HeldPort():
            window = WindowRun(settings=ini("0x278"))
            self.addCleanup(window.cleanup)
            window.click("P1")
            box = probe_ok("message-box", "--title", BOX_TITLE, "--press", "OK")
            self.assertIn(busy.removeprefix("inpout32: "), box.values.get("text", ""), box.values)
            window.settle()
            window.click("P2")
            h.wait_until(lambda: window.output().count(busy) >= 2, 15)
            none = wine_harness.winprobe("message-box", "--title", BOX_TITLE, "--timeout", "3", "--press", "OK")
        self.assertNotEqual(none.exit_code, 0, "a second box for the same cause")
        self.assertEqual(window.output().count(busy), 2, window.output())
        self.assertEqual(port_writes(trace_now()), [])


class ForeignProcess(KeeperCase):
    def test_a_peer_of_another_user_is_refused(self):
        # The pair is made by root; the keeper runs as nobody: a process of
        # another user gets no answer and the port is never touched.
        bridge().machine.trace.write_text("")
        ours, theirs = socket.socketpair(socket.AF_UNIX, socket.SOCK_SEQPACKET)

        def as_nobody():
            os.dup2(theirs.fileno(), 3)
            os.setgroups([])
            os.setresgid(h.NOBODY, h.NOBODY, h.NOBODY)
            os.setresuid(h.NOBODY, h.NOBODY, h.NOBODY)

        refused = subprocess.run([str(KEEPER)], close_fds=False, preexec_fn=as_nobody, capture_output=True,
                                 timeout=10)
        theirs.close()
        self.assertEqual((refused.returncode, refused.stderr),
                         (1, b"zelk-port-keeper: the other end of descriptor 3 belongs to another user\n"))
        ours.settimeout(5)
        try:  # closed unanswered, before or after the request
            ours.send(struct.pack("<BBH", 2, 0xFE, 0x278))
            self.assertEqual(ours.recv(512), b"")
        except (BrokenPipeError, ConnectionResetError):
            pass
        ours.close()
        self.assertEqual([e for e in trace_now() if e.what == "PPWDATA"], [])

    def test_the_same_user_is_served(self):
        bridge().machine.list_ports([0x278])
        bridge().machine.trace.write_text("")
        ours, theirs = socket.socketpair(socket.AF_UNIX, socket.SOCK_SEQPACKET)
        subprocess.run([str(KEEPER)], close_fds=False, preexec_fn=lambda: os.dup2(theirs.fileno(), 3), check=True,
                       timeout=10)
        theirs.close()
        ours.settimeout(5)
        self.assertEqual(len(ours.recv(512)), 4)  # its greeting: its process id
        ours.send(struct.pack("<BBH", 2, 0xFE, 0x278))
        self.assertEqual(ours.recv(512)[1], 0)  # no failure
        ours.close()
        wait_for(release_after(0))


class KeeperEnded(KeeperCase):
    """The keeper itself ended or stopped: its guardian releases, and the
    program's own accesses go to a new keeper."""

    def signal_keeper_mid_hold(self, number, hold_ms):
        """A window pressing for hold_ms, its keeper sent signal `number` 300 ms
        into the hold: (the press, the keeper, the moment before the signal)."""
        _, press = self.window_pressing(hold_ms)
        keeper = the_keeper()
        time.sleep(max(0.0, press.time + 0.3 - time.monotonic()))
        sent = time.monotonic()
        os.kill(keeper, number)
        return press, keeper, sent

    def test_killed_mid_hold_its_guardian_releases_and_the_programs_release_still_arrives(self):
        press, keeper, killed = self.signal_keeper_mid_hold(signal.SIGKILL, 1000)
        self.assertReleasedSoonAfter(killed)
        # The program's own 255, 1 s after its press, reaches the port through a new keeper.
        wait_for(lambda trace: next((e for e in trace if e.what == "PPWDATA" and e.byte == 0xFF
                                     and e.time >= press.time + 0.95), None))
        self.assertEqual([e.byte for e in port_writes(trace_now())], [BUTTON_BYTES[3], 0xFF, 0xFF], trace_now())
        self.assertNotEqual(the_keeper(), keeper)

    def test_killed_between_two_clicks_the_second_press_and_its_release_arrive(self):
        window = WindowRun(settings=ini("0x278"))
        self.addCleanup(window.cleanup)
        window.click("P1")
        wait_for(lambda trace: len(port_writes(trace)) >= 2 or None)
        # Between the clicks: the first press over, its guardian stood down
        # (killed before that, the keeper leaves the guardian to write 255 once more).
        keeper = the_keeper()
        self.assertTrue(h.wait_until(lambda: guardian_of(keeper) is None, 5), "the guardian never stood down")
        os.kill(keeper, signal.SIGKILL)
        h.wait_until(lambda: not keepers(), 5)
        window.click("P2")
        wait_for(lambda trace: len(port_writes(trace)) >= 4 or None)
        self.assertEqual([e.byte for e in port_writes(trace_now())], [0xFE, 0xFF, 0xFD, 0xFF])
        self.assertEqual(window.output(), "", "nothing to say: every access reached a keeper")

    def test_stopped_mid_hold_it_is_ended_after_5_s_and_the_window_goes_on(self):
        window, press = self.window_pressing(1000)
        keeper = the_keeper()
        os.kill(keeper, signal.SIGSTOP)
        self.addCleanup(lambda: process_state(keeper) and os.kill(keeper, signal.SIGCONT))
        # The program's release, due 1 s after its press, waits 5 s for the
        # stopped keeper; then the keeper is ended, its guardian writes 255
        # and a new keeper takes the release itself.
        release = wait_for(release_after(press.time), deadline_s=20)
        waited = release.time - (press.time + 1.0)
        self.assertGreater(waited, 4.9, trace_now())
        h.assert_in_time(waited * 1000, 5000 + 1500, f"release after a stopped keeper: {trace_now()}")
        box = probe_ok("message-box", "--title", BOX_TITLE, "--press", "OK")
        self.assertIn("the port keeper did not answer within 5 s", box.values.get("text", ""), box.values)
        h.wait_until(lambda: process_state(keeper) is None, 5)
        self.assertIsNone(process_state(keeper), "the stopped keeper was not ended")
        # The window answers and presses again.
        window.click("P1")
        wait_for(lambda trace: next((e for e in trace if e.what == "PPWDATA" and e.byte == 0xFE), None))

    def test_sigterm_mid_hold_the_keeper_writes_255_and_gives_the_port_back_itself(self):
        _, _, ended = self.signal_keeper_mid_hold(signal.SIGTERM, 3000)
        # The keeper's own end: its claim given back (a guardian's end would
        # only close the descriptor).
        given_back = self.assertReleasedSoonAfter(ended)
        self.assertEqual(given_back.what, "PPRELEASE", trace_now())

    def test_during_a_hold_the_keeper_holds_nothing_of_the_wine_process_but_its_standard_error(self):
        # The window job started with a descriptor 4 of its own, which the
        # Wine process inherits, as a program started by a shell or a service may.
        marker = bridge().machine.scratch / "inherited-by-the-window-job"
        window, press = self.window_pressing(2000, command_prefix=("sh", "-c", f'exec "$0" "$@" 4>>{marker}'))
        keeper = the_keeper()
        program = window.program_pid()

        def targets(pid):
            fds = {}
            for fd in os.listdir(f"/proc/{pid}/fd"):
                try:
                    fds[int(fd)] = os.readlink(f"/proc/{pid}/fd/{fd}")
                except OSError:
                    pass
            return fds

        wine = targets(program)
        self.assertEqual(wine.get(4), str(marker), "the window job did not pass the descriptor on")
        held = targets(keeper)
        self.assertEqual((held[0], held[1]), ("/dev/null", "/dev/null"), held)
        self.assertTrue(held[3].startswith("socket:"), held)
        shared = {fd: target for fd, target in held.items() if fd != 2 and target in wine.values()
                  and target != "/dev/null"}
        self.assertEqual(shared, {}, f"keeper {held}, program {wine}")
        self.assertEqual(press.byte, BUTTON_BYTES[3])

    def test_the_librarys_end_of_the_socket_pair_is_not_inherited_by_the_programs_children(self):
        window, press = self.window_pressing(2000)
        keeper = the_keeper()
        program = window.program_pid()
        socket_inode = os.readlink(f"/proc/{keeper}/fd/3")[len("socket:["):-1]
        # ss names each local socket's peer by its inode.
        table = subprocess.run(["ss", "-xpn"], capture_output=True, text=True, check=True).stdout.split("\n")
        peers = [line.split() for line in table if f" {socket_inode} " in f" {line} "]
        ends = {words[5] for words in peers if len(words) > 7 and words[7] == socket_inode}
        self.assertEqual(len(ends), 1, table)
        end_inode = ends.pop()
        fd = next(fd for fd in os.listdir(f"/proc/{program}/fd")
                  if os.readlink(f"/proc/{program}/fd/{fd}") == f"socket:[{end_inode}]")
        flags = next(line for line in open(f"/proc/{program}/fdinfo/{fd}") if line.startswith("flags:"))
        self.assertTrue(int(flags.split()[1], 8) & os.O_CLOEXEC, flags)

    def test_the_library_freed_mid_hold_answers_only_once_the_port_is_given_back(self):
        # The keeper stopped at its release (by the simulator, before the
        # write is answered): a library that did not wait for the keeper's
        # "leave", or a keeper that answered it before giving the port back,
        # lets FreeLibrary return while the port is still held.
        m = bridge().machine
        self.addCleanup(m.start_simulator)
        m.start_simulator("--signal-at", f"release:{int(signal.SIGSTOP)}")
        stopped = []

        def continue_the_keeper():
            time.sleep(1.0)
            for keeper in keepers():
                stopped.append(process_state(keeper))
                os.kill(keeper, signal.SIGCONT)

        resumer = threading.Thread(target=continue_the_keeper)
        resumer.start()
        code, values, err, trace = simdrive("out", "0x278", "0xfe")
        freed = time.monotonic()
        resumer.join()
        self.assertEqual((code, err), (0, ""))
        self.assertEqual(stopped, ["T"], "the keeper was not stopped at its release")
        given_back = wait_for(lambda trace: next((e for e in trace if e.what == "PPRELEASE"), None))
        self.assertLess(given_back.time, freed, trace_now())


class JobStopped(KeeperCase):
    def test_ctrl_z_during_a_hold_stops_the_window_only_once_the_button_is_up(self):
        # The window job in a process group of its own in the test's
        # session, as a shell's job is, stopped as Ctrl+Z stops it: SIGTSTP
        # to its group 200 ms into a 1 s hold.
        window = WindowRun(settings=ini("0x278"), own_session=False)
        self.addCleanup(window.cleanup)
        group = os.getpgid(window.proc.pid)
        self.addCleanup(lambda: os.killpg(group, signal.SIGCONT))
        set_hold(window, 1000)
        program = window.program_pid()
        window.click("P3")
        press = wait_for(press_write)
        time.sleep(max(0.0, press.time + 0.2 - time.monotonic()))
        os.killpg(group, signal.SIGTSTP)
        release = wait_for(release_after(press.time))
        held_ms = (release.time - press.time) * 1000
        self.assertGreaterEqual(held_ms, 1000 - 1, trace_now())
        h.assert_in_time(held_ms, 1000 + HOLD_LATE_MS, f"the hold with Ctrl+Z in it: {trace_now()}")
        # ...and then the stop is taken.
        self.assertTrue(h.wait_until(lambda: process_state(program) == "T", 10), process_state(program))
        os.killpg(group, signal.SIGCONT)
        window.click("P1")
        wait_for(lambda trace: next((e for e in trace if e.what == "PPWDATA" and e.byte == 0xFE), None))


class ReleaseRefused(KeeperCase):
    def test_a_release_refused_once_is_tried_again_and_nothing_is_said(self):
        run = run_launcher(["-p", "2"], simulator_options=["--fail-write", f"release#1:{32}"])  # EPIPE
        self.assertEqual((run.exit_code, run.stderr), (0, b""), run.describe())
        self.assertEqual([(e.what, e.byte, e.refused) for e in run.trace if e.what.startswith("PP")],
                         [("PPCLAIM", None, False), ("PPWDATA", 0xFD, False), ("PPWDATA", 0xFF, True),
                          ("PPWDATA", 0xFF, False), ("PPRELEASE", None, False)], run.describe())

    def test_a_release_refused_every_time_is_said_once_and_tried_again_as_the_program_ends(self):
        run = run_launcher(["-p", "2"], simulator_options=["--fail-write", "release:32"])
        self.assertEqual(run.exit_code, 0, run.describe())
        self.assertEqual(run.stderr.decode(), "inpout32: cannot release the button on the parallel port parport0 "
                         "at 0x278: Broken pipe; 255 is tried again at the next release and when the program ends\n"
                         "zelk-port-keeper: cannot release the button on the parallel port parport0 at 0x278: "
                         "Broken pipe\n", run.describe())
        # The program's release, tried for 25 ms; then the keeper's as the
        # program ends (its line on standard error above is said by that try
        # alone: how long after the program's it comes is Wine's teardown,
        # no bound of ours), and its guardian's: 255 to the last, never a
        # claim given back with the line low while 255 could still get through.
        trace = h.trace_once(lambda events: any(e.what in ("PPRELEASE", "CLOSE while claimed") for e in events))
        releases = [e for e in trace if e.what == "PPWDATA" and e.byte == 0xFF]
        self.assertTrue(all(e.refused for e in releases), trace)
        end = next(e for e in trace if e.what in ("PPRELEASE", "CLOSE while claimed"))
        self.assertGreater(end.time, releases[-1].time, trace)


class PortReplaced(KeeperCase):
    def test_a_port_whose_node_was_replaced_mid_hold_is_opened_afresh(self):
        # The simulator's server ends 300 ms into a 1 s hold: the keeper's
        # descriptor then answers ENOTCONN; a new node is mounted in its place.
        m = bridge().machine
        self.addCleanup(m.start_simulator)
        window, press = self.window_pressing(1000, button=2)
        time.sleep(max(0.0, press.time + 0.3 - time.monotonic()))
        m.simulators["parport0"].kill()
        m.simulators.pop("parport0").wait()
        subprocess.run(["umount", "-l", "/dev/parport0"], check=True)
        box = probe_ok("message-box", "--title", BOX_TITLE, "--press", "OK")
        self.assertIn("parport0 at 0x278 was lost: Transport endpoint is not connected", box.values.get("text", ""),
                      box.values)
        m.start_simulator()
        m.trace.write_text("")
        for button, byte in ((3, 0xFB), (4, 0xF7)):
            window.click(f"P{button}")
            pressed = wait_for(lambda trace, b=byte: next((e for e in trace if e.what == "PPWDATA" and e.byte == b),
                                                          None))
            wait_for(release_after(pressed.time))


class Protocol(KeeperCase):
    def keeper_on(self, kind):
        """The keeper started on one end of a pair of `kind`: (its start, the
        other end). Its standard error in a file: a keeper that runs on keeps it."""
        ours, theirs = socket.socketpair(socket.AF_UNIX, kind)
        with tempfile.TemporaryFile() as errors:
            started = subprocess.run([str(KEEPER)], close_fds=False, preexec_fn=lambda: os.dup2(theirs.fileno(), 3),
                                     stdout=subprocess.DEVNULL, stderr=errors, timeout=10)
            errors.seek(0)
            started.stderr = errors.read()
        theirs.close()
        self.addCleanup(ours.close)
        return started, ours

    def test_a_descriptor_3_that_is_no_seqpacket_socket_pair_end_is_refused(self):
        bridge().machine.trace.write_text("")
        for kind in (socket.SOCK_DGRAM, socket.SOCK_STREAM):
            with self.subTest(kind=kind):
                started, ours = self.keeper_on(kind)
                self.assertEqual((started.returncode, started.stderr),
                                 (1, b"zelk-port-keeper: descriptor 3 is not one end of a SOCK_SEQPACKET socket "
                                     b"pair; the keeper is started by the Wine port library\n"))
        listener = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
        named = str(bridge().machine.scratch / "keeper.socket")
        listener.bind(named)
        listener.listen()
        self.addCleanup(listener.close)
        client = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
        client.connect(named)
        self.addCleanup(client.close)
        with self.subTest(kind="a named socket's connection"):
            started = subprocess.run([str(KEEPER)], close_fds=False, preexec_fn=lambda: os.dup2(client.fileno(), 3),
                                     capture_output=True, timeout=10)
            self.assertEqual(started.returncode, 1, started.stderr)
        self.assertEqual(h.read_trace(bridge().machine.trace), [])

    def test_a_request_of_the_wrong_size_or_an_unknown_operation_is_refused_never_served(self):
        bridge().machine.list_ports([0x278])
        bridge().machine.trace.write_text("")
        started, ours = self.keeper_on(socket.SOCK_SEQPACKET)
        self.assertEqual(started.returncode, 0, started.stderr)
        ours.settimeout(5)
        self.assertEqual(len(ours.recv(512)), 4)  # the greeting
        for request in (struct.pack("<BBH", 0, 0xFE, 0x278), struct.pack("<BBH", 4, 0xFE, 0x278),
                        struct.pack("<BBH", 255, 0xFE, 0x278), struct.pack("<BBHI", 2, 0xFE, 0x278, 0),
                        struct.pack("<BBB", 2, 0xFE, 0x02), b"\x02"):
            with self.subTest(request=request):
                ours.send(request)
                reply = ours.recv(512)
                self.assertEqual(reply[:2], bytes([0xFF, 2]), reply)  # an idle bus, refused
                self.assertIn(b"the port keeper refused a request it does not know", reply)
        self.assertEqual(h.read_trace(bridge().machine.trace), [])
        ours.send(struct.pack("<BBH", 2, 0xFE, 0x278))  # still served as it should be
        self.assertEqual(ours.recv(512)[1], 0)
        ours.close()
        wait_for(release_after(0))


class LibraryOutput(KeeperCase):
    def test_only_the_programs_lines_on_standard_output_and_accesses_in_the_debug_channel(self):
        # 0x27a is parport0's control register: its writes once made the old
        # port library print a warning into the program's output.
        run = run_launcher(["-v", "-p", "2"], settings=ini("0x27a"), ports=[0x278],
                           env={"WINEDEBUG": "-all,+inpout32"})
        self.assertEqual(run.exit_code, 0, run.describe())
        lines = run.stdout.decode("latin-1").replace("\r\n", "\n").splitlines()
        self.assertEqual(len(lines), 3, run.describe())
        self.assertEqual(lines[0], "Using port address: 0x27a")
        self.assertIn("inpout32:Out32 (0x027a, 0xfd)", run.stderr.decode("latin-1"), run.describe())


if __name__ == "__main__":
    unittest.main()
