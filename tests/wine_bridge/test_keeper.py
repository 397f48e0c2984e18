"""The port keeper behind the Wine port library, end to end on the
simulated ppdev port (bridge_harness.py): no way of ending the Windows
program during a hold leaves the button pressed (255 within 50 ms of the
end, read from the port's trace), the port is free between presses for
other programs, a port that went away is said once and found again, and
the keeper serves no process of another user. Needs root and a display.

    python3 tests/wine_bridge/test_keeper.py -v
"""
import os
import signal
import socket
import struct
import subprocess
import time
import unittest

from bridge_harness import (BUTTON_BYTES, LIBRARY, MAIN_TITLE, NATIVE, WINE, WindowRun, bridge, ini, probe_ok,
                            run_launcher, set_hold)
import harness as wine_harness  # noqa: E402  (on the path bridge_harness sets)
import linux_harness as h  # noqa: E402

KEEPER = LIBRARY.parent / "zelk-port-keeper"
END_TO_RELEASE_MS = 50
# With the plain timer's lateness on top, never this much: the window holds
# still have 2 s to run, and a killed profile run leaves nobody but the
# keeper to release, so a release that did not come from the keeper fails.
LATEST_RELEASE_MS = 250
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


class KeeperCase(h.TriedAgainWhenLate):
    @classmethod
    def setUpClass(cls):
        bridge()
        # A plain timer beside the runs: what the machine itself lost to its
        # load is allowed on top, so a busy machine does not fail a release
        # that came as soon as the machine let it, and a late one still fails.
        if h._timer_floor is None:
            h._timer_floor = h.TimerFloor()

    def assertReleasedSoonAfter(self, ended, ending_took_ms=0.0):
        """The release within END_TO_RELEASE_MS of the program's end, which
        came at `ended` or, for an act that takes time of its own, at most
        `ending_took_ms` later."""
        release = wait_for(release_after(ended))
        floor = h._timer_floor.lateness_ms(ended, release.time)
        allowed = END_TO_RELEASE_MS + ending_took_ms
        allowed = max(allowed, min(LATEST_RELEASE_MS, allowed + floor))
        h.assert_in_time((release.time - ended) * 1000, allowed, f"end to release: {trace_now()}")
        # ...and the claim given back: the port is free for the next program.
        wait_for(lambda trace: next((e for e in trace if e.what in ("PPRELEASE", "CLOSE while claimed")
                                     and e.time >= release.time), None))


class EndedDuringTheHold(KeeperCase):
    def end_profile_run_during_hold(self, end):
        ended = []

        def during_hold(proc):
            press = wait_for(press_write)
            time.sleep(max(0.0, press.time + 0.05 - time.monotonic()))
            end(proc)
            ended.append(time.monotonic())

        run = run_launcher(["-p", "3"], while_running=during_hold)
        self.assertEqual(press_write(trace_now()).byte, BUTTON_BYTES[3], run.describe())
        self.assertReleasedSoonAfter(ended[0])

    def test_profile_mode_killed_or_signalled_50_ms_into_the_hold(self):
        for name in ("SIGKILL", "SIGTERM", "SIGHUP", "SIGQUIT", "SIGALRM"):
            with self.subTest(signal=name):
                self.end_profile_run_during_hold(lambda proc, number=getattr(signal, name): os.kill(proc.pid, number))

    def end_window_during_hold(self, end):
        window = WindowRun(settings=ini("0x278"))
        self.addCleanup(window.cleanup)
        set_hold(window, 3000)
        window.click("P3")
        press = wait_for(press_write)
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
            return act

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
        # Unplugged 300 ms into a 1 s hold: the release cannot reach it.
        m = bridge().machine
        self.addCleanup(m.start_simulator)
        m.start_simulator("--vanish-at", "press:300")
        window = WindowRun(settings=ini("0x278"))
        self.addCleanup(window.cleanup)
        set_hold(window, 1000)
        window.click("P2")
        box = probe_ok("message-box", "--title", BOX_TITLE, "--press", "OK")
        self.assertIn("parport0 at 0x278 was lost: No such device", box.values.get("text", ""), box.values)
        # While it stays away, a click may say that it cannot be opened (a
        # cause of its own), once; later clicks say nothing more.
        window.click("P2")
        wine_harness.winprobe("message-box", "--title", BOX_TITLE, "--timeout", "3", "--press", "OK")
        window.click("P2")
        none = wine_harness.winprobe("message-box", "--title", BOX_TITLE, "--timeout", "3", "--press", "OK")
        self.assertNotEqual(none.exit_code, 0, none.values)
        unplug_port(m)
        m.start_simulator()  # plugged in again
        window.click("P3")
        found_again = wait_for(lambda trace: next((e for e in trace if e.what == "PPWDATA" and e.byte == 0xFB), None))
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

        subprocess.run([str(KEEPER)], close_fds=False, preexec_fn=as_nobody, check=True, timeout=10)
        theirs.close()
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
        ours.send(struct.pack("<BBH", 2, 0xFE, 0x278))
        self.assertEqual(ours.recv(512)[1], 0)  # no failure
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
