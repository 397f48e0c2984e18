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

and a test runs every row that applies to its path through assert_kept():

    for promise in applying_to(driver.path):
        with self.subTest(promise.name):
            assert_kept(self, promise, driver.press(promise), lateness_ms, ...)

`lateness_ms(begin, end)` is the path's allowance for a late timer over
that span (the machine's own timer measured meanwhile: linux_harness's
allowed_lateness_ms), added to every time bound below.
"""
import re
from dataclasses import dataclass, field, replace

from late_tries import Late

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
    # path -> True; or a dict of the fields whose values differ on that path
    # (a Windows program's own exit status and words, say); or why it does not apply
    paths: dict = field(default_factory=dict)

    def applies_to(self, path):
        return self.paths.get(path) is True or isinstance(self.paths.get(path), dict)

    def on(self, path):
        """This promise as it holds on `path`."""
        differs = self.paths.get(path)
        return replace(self, **differs) if isinstance(differs, dict) else self


_ALL = {path: True for path in PATHS}
_NO_NAME_MATCH = "there is no process of this name to match under Wine; the keeper is another program"
# The keeper's paths: the Windows program's exit status never tells of the
# port, and its words are the Wine library's and the keeper's.
_KEEPERS = ("keeper-port", "keeper-chip", "keeper-window")
_KEEPER_NO_DEADLINE = ("the keeper arms its guardian without a deadline: the Windows program times the hold, so a "
                       "program stopped by SIGSTOP holds its button (Ctrl+Z is held back until the release)")
_KEEPER_LOG = "the Windows program writes its event log in its own process, unchanged; the keeper writes none"
_KEEPER_STDERR = ("the words are the Wine library's, in the Windows program, once the keeper has answered; a release "
                  "refused always keeps the keeper's claim by design, to try 255 again when the program ends")
KEEPER_REFUSED_ALWAYS = (r"inpout32: cannot release the button on .*: (Input/output error|Broken pipe); 255 is "
                         r"tried again at the next release and when the program ends\n"
                         r"zelk-port-keeper: cannot release the button on .*: (Input/output error|Broken pipe)\n")
_WINDOW_LOG = "window mode keeps no event log"
_WINDOWS_LOG = "the Windows program writes its log after the release, in its own process"
# The Windows USB library's chip keeper (zelk-chip-keeper.exe) makes every
# write, the program's own included, and writes 255 when the program's end of
# its pipe closes; the program's exit status never tells of the chip, and the
# words are the library's.
# A stopped keeper is waited for at most the library's patience, then ended,
# and a new keeper sets every line high as it sets the chip up (a launcher's
# and a keeper's start under Wine, on a loaded machine, within the allowance).
USB_KEEPER_PATIENCE_MS = 5000
_USB_NEW_KEEPER_MS = 3000
USB_KEEPER_STOPPED = (r"inpout32: the chip keeper did not answer within 5 s \(stopped\?\); it was ended, and a new one "
                      r"is started \(every line high as it sets the chip up\)\n")
_USB_NEW_KEEPER = ("a keeper that has ended is replaced at once by the library, which watches it (at the next access "
                   "when it held no chip), and the press goes to the new one (test_keeper's keeper killed mid-hold); "
                   "there is no releaser to be missing")
_USB_NO_DEADLINE = ("the chip keeper releases when the program's end of its pipe closes, not at a deadline: a program "
                    "stopped by SIGSTOP holds its button until it continues")
_USB_GROUP = ("not yet driven: the stand-in ftd2xx.dll cannot signal as the press byte reaches the chip (the "
              "keeper was seen in a session of its own under Wine, out of reach of the program's group)")
_USB_STALLED_STDERR = ("not yet driven: the library's words go to standard error in the program's access and to a "
                       "box the test must close, and how a Wine program ends on SIGTERM with a full standard error "
                       "is not yet worked out")
# A release the chip does not take keeps the chip open: 255 is tried again
# as the library is let go of (the keeper's round), said too.
USB_RELEASE_REFUSED = (r"inpout32: the chip s:0x0403:0x6001:\S+ did not take the release, 0xff, in \d+ tries over \d+ ms "
                       r"\(FT_Write: FT_IO_ERROR\): a line may still be low\. Was it unplugged\? 255 is tried again at "
                       r"the next access and as the library is let go of\n"
                       r"inpout32: the chip s:0x0403:0x6001:\S+ did not take the release, 0xff, as the library was let "
                       r"go of, in \d+ tries over \d+ ms \(FT_Write: FT_IO_ERROR\): a line may still be low\n")

MAY_STILL_BE_PRESSED = r"zelk_ctrl: the release could not be written to .*: {}; button #2 may still be pressed\n"

PROMISES = [
    Promise("SIGKILL mid-hold", "sigkill-mid-hold", released_within=("fault", 50), status=-9,
            paths=_ALL),
    Promise("group SIGKILL at the press byte", "group-sigkill-at-press", released_within=("fault", 50), status=-9,
            paths={**_ALL, "usb-windows": _USB_GROUP,
                   # The presser is the keeper: its guardian releases, the program goes on.
                   "keeper-port": {"status": 0}, "keeper-window": {"status": 0},
                   "keeper-chip": "the emulated chip answers usbfs over a socket the guardian shares with the keeper: "
                                  "a kill while the press's transfer is being answered leaves that socket mid-answer, "
                                  "which the kernel never does; the same fork and groups are tried on keeper-port",
                   "linux-chip": "the emulated chip answers usbfs over a socket the guardian shares with the "
                                 "program: a kill while the press's transfer is being answered leaves that socket "
                                 "mid-answer, which the kernel never does. The same fork and process groups are "
                                 "tried on linux-port"}),
    # Under the launcher it ends the program (zelk_ctrl.exe, the process the
    # launcher became), never the keeper. A pkill done after the program's
    # own end is tried again (pkill_mid_hold.py).
    Promise("pkill -9 zelk_ctrl mid-hold", "pkill-mid-hold", released_within=("fault", 50), status=-9,
            paths=_ALL),
    # The program releases at the hold's end, waits a bounded time for the
    # stopped releaser, ends it and gives the lines back.
    # Stopped 30 ms into the hold: the rest of the hold, the 100 ms wait,
    # and a margin.
    Promise("releaser stopped", "releaser-stopped", released_within=("press", HOLD_MS), status=0,
            given_back_within_ms=150, ended_within_ms=300,
            # The keeper keeps an idle port claimed 250 ms for the next access; the program's end is its own.
            paths={**_ALL,
                   # The program ends once the library's box (profile mode) is closed.
                   "usb-windows": {"released_within": ("fault", HOLD_MS + USB_KEEPER_PATIENCE_MS + _USB_NEW_KEEPER_MS),
                                   "words": USB_KEEPER_STOPPED, "ended_within_ms": None},
                   **{path: {"given_back_within_ms": 250 + 150, "ended_within_ms": None} for path in _KEEPERS}}),
    Promise("releaser killed first", "releaser-killed-first", pressed=False, released_within=None, status=1,
            words=r"zelk_ctrl: the process that releases the button should this one end is gone; "
                  r"nothing was pressed\n",
            paths={**_ALL, "usb-windows": _USB_NEW_KEEPER,
                   **{path: "the keeper starts and arms its guardian while serving the press byte's request and "
                            "refuses the press when the arm's round trip fails: the lines library's check, tried on "
                            "linux-port" for path in _KEEPERS}}),
    Promise("release refused once", "release-refused-once", released_within=("press", HOLD_MS), status=0,
            paths=_ALL),
    Promise("release refused always", "release-refused-always", released_within=None, status=3,
            words=MAY_STILL_BE_PRESSED.format(r"(Input/output error|Broken pipe)"),
            paths={**_ALL, **{path: {"status": 0, "words": KEEPER_REFUSED_ALWAYS} for path in _KEEPERS},
                   "usb-windows": {"status": 0, "words": USB_RELEASE_REFUSED}}),
    # Nothing tries a vanished device again: one 255 from the program, one
    # from its releaser.
    Promise("unplugged mid-hold", "unplugged-mid-hold", released_within=None, status=3,
            words=MAY_STILL_BE_PRESSED.format("No such device"), at_most_release_tries=2,
            paths={**_ALL, **{path: {"status": 0, "words": r"inpout32: the (parallel port parport0 at 0x278|USB chip "
                                                           r".*) was lost: No such device\n"} for path in _KEEPERS},
                   # D2XX says FT_IO_ERROR alike for a chip unplugged and one
                   # refusing: the release is tried every 2 ms for 25 ms (at
                   # most 14 tries), and once more so as the library is let
                   # go of, then nothing more.
                   "usb-windows": {"status": 0, "words": USB_RELEASE_REFUSED, "at_most_release_tries": 28}}),
    # The dead-man's deadline: the releaser writes 255 at the hold's end
    # plus its 250 ms margin; the program's own late 255 is harmless.
    Promise("stopped beyond the deadline", "stopped-beyond-deadline", released_within=("press", HOLD_MS + 250),
            status=0, paths={**_ALL, "usb-windows": _USB_NO_DEADLINE,
                             **{path: _KEEPER_NO_DEADLINE for path in _KEEPERS}}),
    # Lines the log does not take cost lines, never the port: it is given
    # back right after the release byte.
    Promise("stalled log", "stalled-log", released_within=("press", HOLD_MS), status=0,
            words=r"zelk_ctrl: lines of the event log could not be written to .*\n", given_back_within_ms=100,
            paths={**_ALL, "keeper-port": _KEEPER_LOG, "keeper-chip": _KEEPER_LOG, "keeper-window": _WINDOW_LOG,
                   "usb-windows": _WINDOWS_LOG}),
    # A failure is said once the lines are given back and the caller's
    # signals are back: a stalled standard error never keeps the lines nor
    # keeps SIGTERM waiting.
    Promise("stalled stderr", "stalled-stderr", released_within=None, status=-15, given_back_within_ms=100,
            ended_within_ms=100, paths={**_ALL, **{path: _KEEPER_STDERR for path in _KEEPERS},
                                        "usb-windows": _USB_STALLED_STDERR}),
    # A stop signal asks for the end at once: the lines the log has not
    # taken get no allowance after the release.
    Promise("SIGTERM mid-hold with a stalled log", "sigterm-mid-hold-stalled-log", released_within=("fault", 50),
            status=-15, words=r"zelk_ctrl: lines of the event log could not be written to .*\n", ended_within_ms=100,
            paths={**_ALL, "keeper-port": _KEEPER_LOG, "keeper-chip": _KEEPER_LOG, "keeper-window": _WINDOW_LOG,
                   "usb-windows": _WINDOWS_LOG}),
    Promise("stalled stderr after a refused press", "stalled-stderr-press-refused", pressed=False,
            released_within=None, status=-15, given_back_within_ms=100, ended_within_ms=100,
            paths={**_ALL, "linux-chip": "the emulated chip refuses transfers when the test says so, which cannot "
                                         "fall between the chip's set-up 255 and the press byte; the same code "
                                         "says the refusal on linux-port",
                   **{path: _KEEPER_STDERR for path in _KEEPERS}, "usb-windows": _USB_STALLED_STDERR}),
    Promise("SIGINT during the log allowance", "sigint-in-log-allowance", released_within=("press", HOLD_MS),
            status=-2, given_back_within_ms=100, ended_within_ms=100,
            # Taken while the lines are still being given back (a chip's
            # closing), the signal waits for that, and the lost lines are said.
            words=r"(zelk_ctrl: lines of the event log could not be written to .*\n)?",
            paths={**_ALL, "keeper-port": _KEEPER_LOG, "keeper-chip": _KEEPER_LOG, "keeper-window": _WINDOW_LOG,
                   "usb-windows": _WINDOWS_LOG}),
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


def assert_kept(case, promise, outcome, lateness_ms, describe):
    """check(), as every driver's test judges it: kept; late (every problem
    a time bound over its allowance: Late, tried again by late_tries' rule,
    so a doubled hold or a late release still fails every try); or broken,
    failed at once. `describe`: what the failure message shows of the run."""
    problems = check(promise, outcome, lateness_ms)
    if problems and all(", allowed " in problem for problem in problems):
        raise Late(f"{describe}: {problems}")
    case.assertEqual(problems, [], describe)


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
