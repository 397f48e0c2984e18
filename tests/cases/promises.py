"""The table of promises: a button is never left pressed, and a run never
hangs holding the lines, however it ends. Each row is one ending or fault
with what the lines, the exit status and the words on standard error must
then be; each row says for every path whether it applies and, if not, why.
A path added later inherits every row.

The paths:
    linux-port     the Linux program on a parallel port (ppdev)
    linux-chip     the Linux program on a USB bit-bang chip (libftdi1)
    keeper-port    the port keeper on a parallel port, profile mode through the launcher
    keeper-chip    the port keeper on a USB chip, profile mode through the launcher
    keeper-window  the port keeper in window mode through the launcher
    usb-windows    the Windows USB port library (D2XX) under Wine

A path's driver (one per path, in that path's tests) is a small class:

    class Driver:
        path = "linux-port"                 # a key of Promise.paths
        def press(self, promise) -> Outcome:
            '''Starts one press of promise.button, does promise.fault to it
            (each driver knows how, on its path, to do each fault of FAULTS),
            waits for the run's end and returns what the lines saw.'''

and a test runs every row that applies to its path through check():

    for promise in applying_to(driver.path):
        with self.subTest(promise.name):
            problems = check(promise, driver.press(promise), lateness_ms)
            self.assertEqual(problems, [], ...)

`lateness_ms(begin, end)` is the path's allowance for a late timer over
that span (the machine's own timer measured meanwhile: linux_harness's
allowed_lateness_ms), added to every time bound below.
"""
import re
from dataclasses import dataclass, field

PATHS = ("linux-port", "linux-chip", "keeper-port", "keeper-chip", "keeper-window", "usb-windows")
HOLD_MS = 100  # the profile press's hold

# What a driver can be asked to do (promise.fault), on a press:
FAULTS = {
    "sigkill-mid-hold": "SIGKILL to the pressing process 50 ms into the hold",
    "group-sigkill-at-press": "SIGKILL to the pressing process's group as the press byte reaches the lines "
                              "(before the write returns)",
    "pkill-mid-hold": "`pkill -9 zelk_ctrl` (limited to the run's own session) 50 ms into the hold",
    "releaser-stopped": "SIGSTOP to the process that releases for the pressing one 30 ms into the hold",
    "releaser-killed-first": "the releasing process killed after it started and before the press byte",
    "release-refused-once": "the first release byte refused by the device (EIO on a port, a stall on a chip)",
    "release-refused-always": "every release byte refused by the device",
    "unplugged-mid-hold": "the device gone (ENODEV from then on) 30 ms into the hold",
    "stopped-beyond-deadline": "SIGSTOP to the pressing process 50 ms into the hold, SIGCONT 3 s later",
    "stalled-log": "-v with standard output a full pipe nobody reads",
    "stalled-stderr": "every release byte refused, with standard error a full pipe nobody reads; "
                      "SIGTERM once the last release was tried",
    "stalled-stderr-press-refused": "the press byte refused, with standard error a full pipe nobody reads; "
                                    "SIGTERM 300 ms later",
    "sigint-in-log-allowance": "-v with standard output a full pipe; SIGINT 5 ms after the release byte",
    "sigterm-mid-hold-stalled-log": "-v with standard output a full pipe; SIGTERM 50 ms into the hold",
}


@dataclass(frozen=True)
class Outcome:
    """What a driver saw of one press."""
    status: int                 # exit status, or -N for signal N
    stderr: str                 # everything said on standard error
    fault_at: float             # CLOCK_MONOTONIC s when the fault was done (None: none done)
    writes: list                # [(time, byte, accepted)] every byte the lines were sent, in order
    given_back: float = None    # when the lines were given back to the system (inf: never; None: the path cannot see it)
    ended: float = None         # when the run ended (None: not measured)


@dataclass(frozen=True)
class Promise:
    name: str
    fault: str                       # a key of FAULTS
    pressed: bool = True             # whether the press byte reaches the lines
    # The first accepted 255 after the press lands within `ms` of `anchor`
    # ("fault": fault_at; "press": the press byte); None: the lines end
    # low (a device that refuses every release).
    released_within: tuple = ("press", HOLD_MS)
    status: int = 0
    words: str = ""                  # regex the whole of standard error matches ("" : nothing said)
    given_back_within_ms: float = None   # after the last byte sent, the lines are given back within this
    ended_within_ms: float = None        # after the fault, the run has ended within this
    at_most_release_tries: int = None    # 255s sent in all (accepted or refused)
    button: int = 2
    paths: dict = field(default_factory=dict)  # path -> True, or why it does not apply

    def applies_to(self, path):
        return self.paths.get(path) is True


_ALL = {path: True for path in PATHS}
_WINDOWS_KILL = ("a Windows program is ended by TerminateProcess, which no code of its own survives, and "
                 "Windows behaviour is not changed: no process of its own releases for it")
_WINDOWS_NO_RELEASER = "the Windows library has no releasing process of its own"
_NO_NAME_MATCH = "there is no process of this name to match under Wine; the keeper is another program"
_WINDOW_LOG = "window mode keeps no event log"
_WINDOWS_LOG = "the Windows program writes its log after the release, in its own process"

MAY_STILL_BE_PRESSED = r"zelk_ctrl: the release could not be written to .*: {}; button #2 may still be pressed\n"

PROMISES = [
    Promise("SIGKILL mid-hold", "sigkill-mid-hold", released_within=("fault", 50), status=-9,
            paths={**_ALL, "usb-windows": _WINDOWS_KILL}),
    Promise("group SIGKILL at the press byte", "group-sigkill-at-press", released_within=("fault", 50), status=-9,
            paths={**_ALL, "usb-windows": _WINDOWS_KILL,
                   "linux-chip": "the emulated chip answers usbfs over a socket the guardian shares with the "
                                 "program: a kill while the press's transfer is being answered leaves that socket "
                                 "mid-answer, which the kernel never does. The same fork and process groups are "
                                 "tried on linux-port"}),
    Promise("pkill -9 zelk_ctrl mid-hold", "pkill-mid-hold", released_within=("fault", 50), status=-9,
            paths={**_ALL, "keeper-port": _NO_NAME_MATCH, "keeper-chip": _NO_NAME_MATCH,
                   "keeper-window": _NO_NAME_MATCH, "usb-windows": _WINDOWS_KILL}),
    # The program releases at the hold's end, waits a bounded time for the
    # stopped releaser, ends it and gives the lines back.
    # Stopped 30 ms into the hold: the rest of the hold, the 100 ms wait,
    # and a margin.
    Promise("releaser stopped", "releaser-stopped", released_within=("press", HOLD_MS), status=0,
            given_back_within_ms=150, ended_within_ms=300, paths={**_ALL, "usb-windows": _WINDOWS_NO_RELEASER}),
    Promise("releaser killed first", "releaser-killed-first", pressed=False, released_within=None, status=1,
            words=r"zelk_ctrl: the process that releases the button should this one end is gone; "
                  r"nothing was pressed\n",
            paths={**_ALL, "usb-windows": _WINDOWS_NO_RELEASER}),
    Promise("release refused once", "release-refused-once", released_within=("press", HOLD_MS), status=0,
            paths=_ALL),
    Promise("release refused always", "release-refused-always", released_within=None, status=3,
            words=MAY_STILL_BE_PRESSED.format(r"(Input/output error|Broken pipe)"), paths=_ALL),
    # Nothing tries a vanished device again: one 255 from the program, one
    # from its releaser.
    Promise("unplugged mid-hold", "unplugged-mid-hold", released_within=None, status=3,
            words=MAY_STILL_BE_PRESSED.format("No such device"), at_most_release_tries=2, paths=_ALL),
    # The dead-man's deadline: the releaser writes 255 at the hold's end
    # plus its 250 ms margin; the program's own late 255 is harmless.
    Promise("stopped beyond the deadline", "stopped-beyond-deadline", released_within=("press", HOLD_MS + 250),
            status=0, paths={**_ALL, "usb-windows": _WINDOWS_NO_RELEASER}),
    # Lines the log does not take cost lines, never the port: it is given
    # back right after the release byte.
    Promise("stalled log", "stalled-log", released_within=("press", HOLD_MS), status=0,
            words=r"zelk_ctrl: lines of the event log could not be written to .*\n", given_back_within_ms=100,
            paths={**_ALL, "keeper-window": _WINDOW_LOG, "usb-windows": _WINDOWS_LOG}),
    # A failure is said once the lines are given back and the caller's
    # signals are back: a stalled standard error never keeps the lines nor
    # keeps SIGTERM waiting.
    Promise("stalled stderr", "stalled-stderr", released_within=None, status=-15, given_back_within_ms=100,
            ended_within_ms=100, paths=_ALL),
    # A stop signal asks for the end at once: the lines the log has not
    # taken get no allowance after the release.
    Promise("SIGTERM mid-hold with a stalled log", "sigterm-mid-hold-stalled-log", released_within=("fault", 50),
            status=-15, words=r"zelk_ctrl: lines of the event log could not be written to .*\n", ended_within_ms=100,
            paths={**_ALL, "keeper-window": _WINDOW_LOG, "usb-windows": _WINDOWS_LOG}),
    Promise("stalled stderr after a refused press", "stalled-stderr-press-refused", pressed=False,
            released_within=None, status=-15, given_back_within_ms=100, ended_within_ms=100,
            paths={**_ALL, "linux-chip": "the emulated chip refuses transfers when the test says so, which cannot "
                                         "fall between the chip's set-up 255 and the press byte; the same code "
                                         "says the refusal on linux-port"}),
    Promise("SIGINT during the log allowance", "sigint-in-log-allowance", released_within=("press", HOLD_MS),
            status=-2, given_back_within_ms=100, ended_within_ms=100,
            # Taken while the lines are still being given back (a chip's
            # closing), the signal waits for that, and the lost lines are said.
            words=r"(zelk_ctrl: lines of the event log could not be written to .*\n)?",
            paths={**_ALL, "keeper-window": _WINDOW_LOG, "usb-windows": _WINDOWS_LOG}),
]


def applying_to(path):
    assert path in PATHS, path
    return [promise for promise in PROMISES if promise.applies_to(path)]


def check(promise, outcome, lateness_ms):
    """What of `promise` `outcome` broke: a list of sentences, empty when kept."""
    problems = []
    say = problems.append
    bytes_sent = [(t, b, ok) for t, b, ok in outcome.writes]
    presses = [(t, b) for t, b, ok in bytes_sent if b != 0xFF and ok]
    if outcome.status != promise.status:
        say(f"exit status {outcome.status}, not {promise.status}")
    said_as_promised = re.fullmatch(promise.words, outcome.stderr, re.S) if promise.words else outcome.stderr == ""
    if not said_as_promised:
        say(f"standard error {outcome.stderr!r} does not match {promise.words!r}")
    if bool(presses) != promise.pressed:
        say("pressed" if presses else "never pressed")
    if presses:
        problems += _release_problems(promise, outcome, presses[0][0], lateness_ms)
    if promise.given_back_within_ms is not None and outcome.given_back is not None and bytes_sent:
        last_sent = bytes_sent[-1][0]
        after_ms = 1000 * (outcome.given_back - last_sent)
        allowed = promise.given_back_within_ms + lateness_ms(last_sent, outcome.given_back)
        if after_ms > allowed:
            say(f"the lines given back {after_ms:.1f} ms after the last byte, allowed {allowed:.1f}")
    if promise.ended_within_ms is not None:
        if outcome.ended is None or outcome.fault_at is None:
            say("the run's end was not seen")
        else:
            after_ms = 1000 * (outcome.ended - outcome.fault_at)
            allowed = promise.ended_within_ms + lateness_ms(outcome.fault_at, outcome.ended)
            if after_ms > allowed:
                say(f"the run ended {after_ms:.1f} ms after the fault, allowed {allowed:.1f}")
    return problems


def _release_problems(promise, outcome, press_at, lateness_ms):
    """What of the release `promise` asks for the lines broke, once pressed at `press_at`."""
    problems = []
    say = problems.append
    bytes_sent = outcome.writes
    releases = [t for t, b, ok in bytes_sent if b == 0xFF and ok and t > press_at]
    if promise.released_within is None:
        if releases:
            say(f"released {1000 * (releases[0] - press_at):.1f} ms after the press, by a device that refuses")
    elif not releases:
        say("never released")
    else:
        anchor_name, bound_ms = promise.released_within
        anchor = press_at if anchor_name == "press" else outcome.fault_at
        late_ms = 1000 * (releases[0] - anchor)
        allowed = bound_ms + lateness_ms(anchor, releases[0])
        if late_ms > allowed:
            say(f"released {late_ms:.1f} ms after the {anchor_name}, allowed {allowed:.1f}")
    tries = len([1 for t, b, ok in bytes_sent if b == 0xFF and t > press_at])
    if promise.at_most_release_tries is not None and tries > promise.at_most_release_tries:
        say(f"{tries} release bytes sent, at most {promise.at_most_release_tries}")
    return problems
