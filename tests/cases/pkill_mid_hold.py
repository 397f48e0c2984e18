"""The fault pkill-mid-hold of the table of promises, as a user types it, and
the rule for a pkill that came after the program's own end.

pkill takes a while to start and to read /proc: started as the moment came,
on two loaded cores it was done 30 to 115 ms later, often past the 100 ms
hold, and then found a program that had released and ended on its own (a
zombie not yet waited for, or one already in its exit), which SIGKILL no
longer changes. So it is made ready before the press, a shell at real-time
priority (where allowed: root) waiting for the word, and the word is given
at the moment. A run that pkill still met after the program's own release
met no hold, and is tried again (late_tries.py); a program still holding
when pkill was done that it did not end is the row's failure.
"""
import os
import subprocess

from late_tries import Late


def _real_time_if_allowed():
    """The lowest real-time priority (root's; others run it as it comes)."""
    try:
        os.sched_setscheduler(0, os.SCHED_FIFO, os.sched_param(1))
    except PermissionError:
        pass


class ReadyPkill:
    """`pkill -9 zelk_ctrl`, limited to one session (other runs on the
    machine are left alone), waiting to be run (a context manager).
    `session`: a session id, or several joined by commas; `pattern` and
    `options` (["-f"]: the whole command line) as a user types them."""

    def __init__(self, session, pattern="zelk_ctrl", options=()):
        self.session = session
        self.proc = subprocess.Popen(["sh", "-c", 'read go && exec pkill -e -9 -s "$0" "$@"', str(session), *options,
                                      pattern],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                     preexec_fn=_real_time_if_allowed)

    def now(self):
        """Runs it: what pkill said it killed (-e)."""
        said, problem = self.proc.communicate("go\n", timeout=30)
        assert self.proc.returncode == 0, f"pkill in session {self.session} ended with status " \
                                          f"{self.proc.returncode} (1: nothing matched): {problem.strip()}"
        return said.strip()

    def __enter__(self):
        return self

    def __exit__(self, *_):
        if self.proc.poll() is None:  # never run
            self.proc.kill()
        self.proc.communicate()


def first_release(outcome):
    """When the lines of a promises.Outcome were first set high again after
    its press (None: never pressed, or never released)."""
    pressed = next((t for t, byte, accepted in outcome.writes if byte != 0xFF and accepted), None)
    return next((t for t, byte, accepted in outcome.writes if byte == 0xFF and accepted and pressed is not None
                 and t > pressed), None)


def assert_killed_before_its_own_end(status, own_release, done, said=""):
    """Late when the program ended on its own (status 0) having released at
    `own_release`, before the kill was done at `done` (the same clock); a
    program that the kill found still holding and did not end fails here.
    `said`: what the kill said it did."""
    if status != 0:
        return
    if own_release is not None and own_release < done:
        raise Late(f"the program's own release came {1000 * (done - own_release):.0f} ms before the kill was done "
                   f"({said!r})")
    raise AssertionError(f"the kill was done while the program held its button ({said!r}), and the program went "
                         "on to end with status 0")
