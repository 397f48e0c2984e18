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
FAULT_INTO_HOLD_MS = 50  # a fault "mid-hold" comes this long after the press byte reached the lines, or later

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
    "keeper-sigkill-at-press": "SIGKILL to the port keeper alone as the press byte reaches the lines (before its "
                               "write returns, so before it answers)",
    "keeper-sigstop-at-press": "SIGSTOP to the port keeper alone as the press byte reaches the lines",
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
    given_back_as: str = None   # the trace's event that gave the lines back (None: the path cannot see it)
    writers: list = None        # the name of the process that sent each of `writes` (None: the path cannot see it)


@dataclass(frozen=True)
class Promise:
    name: str
    fault: str                       # a key of FAULTS
    pressed: bool = True             # whether the press byte reaches the lines
    # The first accepted 255 after the press lands within `ms` of `anchor`
    # ("fault": fault_at; "press": the press byte); None: the lines end
    # low (a device that refuses every release).
    released_within: tuple = ("press", HOLD_MS)
    # The press lasts at least this, from the line low to every line high:
    # the hold, or less where the fault ends it early (at the releaser's 255).
    held_at_least_ms: float = HOLD_MS
    status: int = 0
    words: str = ""                  # regex the whole of standard error matches ("" : nothing said)
    given_back_within_ms: float = None   # after the last byte sent, the lines are given back within this
    ended_within_ms: float = None        # after the fault, the run has ended within this
    at_most_release_tries: int = None    # 255s sent in all (accepted or refused)
    # How the lines must be given back, where the path sees it: "PPRELEASE",
    # by the process that holds them, alive to do it (a releaser that ended
    # leaves its guardian's 255, which looks the same, and a closed descriptor).
    given_back_as: str = None
    # Regex the name of the process that wrote the first 255 after the press
    # matches, where the path sees it: a releaser that ended leaves its
    # guardian's 255, the same byte at the same moment.
    released_by: str = None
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
# The program ended, the keeper outlives it: its own 255 and its claim given
# back, never its guardian's (keeper-chip's driver sees neither).
_KEEPER_RELEASES = {path: {"given_back_as": "PPRELEASE", "released_by": "lines-keeper"}
                    for path in ("keeper-port", "keeper-window")}
# The keeper knows no hold (the Windows program times it): its guardian
# releases once the program has been seen stopped for the same 250 ms
# margin, looking every 50 ms.
_KEEPER_STOP_WATCH = {"released_within": ("fault", 250 + 50)}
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

PORT_KEEPER_PATIENCE_MS = 5000  # the Wine port library's patience with a silent keeper (keeper_client.h)
# A keeper gone after the press byte reached the lines and before it
# answered: its guardian releases, and the library never sends that press
# again (a second press), which the user is told.
KEEPER_PRESS_UNANSWERED = (r"inpout32: the port keeper (ended|was ended) before it answered the press 0xfd to 0x278: "
                           r"it may have reached the port, and is not written again; the keeper's guardian released "
                           r"any button it held\n")
KEEPER_STOPPED = (r"inpout32: the port keeper did not answer within 5 s \(stopped\?\); it was ended, and its guardian "
                  r"released any button it held\n")
KEEPER_GUARDIAN = "lines-guardian"  # the lines library's release guardian, forked from the keeper
_NO_KEEPER = "the program writes its own press: there is no keeper (the group SIGKILL row kills the presser there)"
_KEEPER_CHIP_NOT_DRIVEN = ("not yet driven: the emulated chip cannot signal the keeper as the press's transfer "
                           "reaches it; the same library code is tried on keeper-port")
_USB_KEEPER_AT_PRESS = ("not yet driven: the stand-in ftd2xx.dll cannot signal as the press byte reaches the chip "
                        "(the chip keeper's way with a press it sent is the Windows USB library's)")
_WINDOW_STOPPED = ("a window whose keeper stopped waits the library's patience inside a click, past the driver's "
                   "box and close; test_keeper's stopped-keeper case drives window mode, profile mode this row")

MAY_STILL_BE_PRESSED = r"zelk_ctrl: the release could not be written to .*: {}; button #2 may still be pressed\n"

PROMISES = [
    Promise("SIGKILL mid-hold", "sigkill-mid-hold", released_within=("fault", 50), status=-9,
            held_at_least_ms=FAULT_INTO_HOLD_MS,
            paths={**_ALL, **_KEEPER_RELEASES}),
    Promise("group SIGKILL at the press byte", "group-sigkill-at-press", released_within=("fault", 50), status=-9,
            held_at_least_ms=0,
            paths={**_ALL, "usb-windows": _USB_GROUP,
                   # The presser is the keeper: its guardian releases, the program goes on, told that the
                   # press may have reached the port (it is not sent again).
                   **{path: {"status": 0, "words": KEEPER_PRESS_UNANSWERED, "released_by": KEEPER_GUARDIAN}
                      for path in ("keeper-port", "keeper-window")},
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
            held_at_least_ms=FAULT_INTO_HOLD_MS,
            paths={**_ALL, **_KEEPER_RELEASES}),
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
                             **{path: _KEEPER_STOP_WATCH for path in _KEEPERS}}),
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
            held_at_least_ms=FAULT_INTO_HOLD_MS, status=-15,
            words=r"zelk_ctrl: lines of the event log could not be written to .*\n", ended_within_ms=100,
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
    # The keeper, not the program, dies or stops at the press byte: its
    # guardian releases (a stopped keeper once the library's patience has
    # ended it) and the program's own 255 goes to a new keeper; the press
    # is not sent again.
    Promise("keeper SIGKILLed at the press byte", "keeper-sigkill-at-press", released_within=("fault", 50),
            held_at_least_ms=0, words=KEEPER_PRESS_UNANSWERED, released_by=KEEPER_GUARDIAN,
            paths={"linux-port": _NO_KEEPER, "linux-chip": _NO_KEEPER, "keeper-port": True, "keeper-window": True,
                   "keeper-chip": _KEEPER_CHIP_NOT_DRIVEN, "usb-windows": _USB_KEEPER_AT_PRESS}),
    Promise("keeper stopped at the press byte", "keeper-sigstop-at-press",
            released_within=("fault", PORT_KEEPER_PATIENCE_MS + 1500), held_at_least_ms=0, released_by=KEEPER_GUARDIAN,
            words=KEEPER_STOPPED + KEEPER_PRESS_UNANSWERED,
            paths={"linux-port": _NO_KEEPER, "linux-chip": _NO_KEEPER, "keeper-port": True,
                   "keeper-window": _WINDOW_STOPPED, "keeper-chip": _KEEPER_CHIP_NOT_DRIVEN,
                   "usb-windows": _USB_KEEPER_AT_PRESS}),
]


def applying_to(path):
    assert path in PATHS, path
    return [promise for promise in PROMISES if promise.applies_to(path)]


def presses_of(writes):
    """The presses the lines saw in `writes` ([(time, byte, accepted)]): a
    press starts where an accepted byte takes the lines from all high (as
    every run finds them) to a line low and ends where an accepted 255
    sets them all high again: [(low_at, high_at or None: never)]."""
    presses = []
    high = True
    for at, byte, accepted in writes:
        if not accepted or (byte == 0xFF) == high:
            continue
        high = byte == 0xFF
        if high:
            presses[-1] = (presses[-1][0], at)
        else:
            presses.append((at, None))
    return presses


def check(promise, outcome, lateness_ms):
    """What of `promise` `outcome` broke: a list of sentences, empty when kept.
    The whole trace is judged: how many presses, the press's span from the
    line low to every line high, and the lines' state once everything ended."""
    problems = []
    say = problems.append
    bytes_sent = [(t, b, ok) for t, b, ok in outcome.writes]
    if outcome.status != promise.status:
        say(f"exit status {outcome.status}, not {promise.status}")
    said_as_promised = re.fullmatch(promise.words, outcome.stderr, re.S) if promise.words else outcome.stderr == ""
    if not said_as_promised:
        say(f"standard error {outcome.stderr!r} does not match {promise.words!r}")
    presses = presses_of(bytes_sent)
    if len(presses) != int(promise.pressed):
        say(f"{len(presses)} presses, not {int(promise.pressed)}: " + ", ".join(_span_text(p) for p in presses))
    if presses:
        problems += _release_problems(promise, outcome, presses[0], lateness_ms)
    ends_low = bool(presses) and presses[-1][1] is None
    if ends_low and promise.released_within is not None:
        say(f"the lines end low: the last accepted byte is not 255 ({_span_text(presses[-1])})")
    if promise.given_back_within_ms is not None and outcome.given_back is not None and bytes_sent:
        last_sent = bytes_sent[-1][0]
        after_ms = 1000 * (outcome.given_back - last_sent)
        allowed = promise.given_back_within_ms + lateness_ms(last_sent, outcome.given_back)
        if after_ms > allowed:
            say(f"the lines given back {after_ms:.1f} ms after the last byte, allowed {allowed:.1f}")
    if promise.given_back_as is not None and outcome.given_back_as not in (None, promise.given_back_as):
        say(f"the lines given back by {outcome.given_back_as}, not {promise.given_back_as}: their holder ended "
            "without giving them back itself")
    if promise.ended_within_ms is not None:
        if outcome.ended is None or outcome.fault_at is None:
            say("the run's end was not seen")
        else:
            after_ms = 1000 * (outcome.ended - outcome.fault_at)
            allowed = promise.ended_within_ms + lateness_ms(outcome.fault_at, outcome.ended)
            if after_ms > allowed:
                say(f"the run ended {after_ms:.1f} ms after the fault, allowed {allowed:.1f}")
    return problems


def _span_text(press):
    low_at, high_at = press
    return "one never released" if high_at is None else f"one of {1000 * (high_at - low_at):.1f} ms"


def assert_kept(case, promise, outcome, lateness_ms, describe):
    """check(), as every driver's test judges it: kept; late (every problem
    a time bound over its allowance: Late, tried again by late_tries' rule,
    so a doubled hold or a late release still fails every try); or broken,
    failed at once. `describe`: what the failure message shows of the run."""
    problems = check(promise, outcome, lateness_ms)
    if problems and all(", allowed " in problem for problem in problems):
        raise Late(f"{describe}: {problems}")
    case.assertEqual(problems, [], describe)


def _release_problems(promise, outcome, press, lateness_ms):
    """What of the release `promise` asks for the lines broke, for the press `press` (the first)."""
    problems = []
    say = problems.append
    press_at, released_at = press
    bytes_sent = outcome.writes
    if promise.released_within is None:
        if released_at is not None:
            say(f"released {1000 * (released_at - press_at):.1f} ms after the press, by a device that refuses")
    elif released_at is None:
        say("never released")
    else:
        anchor_name, bound_ms = promise.released_within
        anchor = press_at if anchor_name == "press" else outcome.fault_at
        late_ms = 1000 * (released_at - anchor)
        allowed = bound_ms + lateness_ms(anchor, released_at)
        if late_ms > allowed:
            say(f"released {late_ms:.1f} ms after the {anchor_name}, allowed {allowed:.1f}")
        short = _cut_short(promise, press)
        if short:
            say(short)
        writer = _writer_of(outcome, released_at)
        if promise.released_by is not None and writer is not None and not re.fullmatch(promise.released_by, writer):
            say(f"the release written by {writer}, not {promise.released_by}")
    tries = len([1 for t, b, ok in bytes_sent if b == 0xFF and t > press_at])
    if promise.at_most_release_tries is not None and tries > promise.at_most_release_tries:
        say(f"{tries} release bytes sent, at most {promise.at_most_release_tries}")
    return problems


def _writer_of(outcome, at):
    """Who wrote the accepted 255 at `at`, where the path sees it."""
    if outcome.writers is None:
        return None
    return next((who for (t, byte, ok), who in zip(outcome.writes, outcome.writers) if t == at and ok), None)


def _cut_short(promise, press):
    """Whether `press` ended before `promise.held_at_least_ms`: the hold
    asked, or less where the row's fault ends the press early. No allowance:
    a machine's load makes a press longer, never shorter."""
    press_at, released_at = press
    held_ms = 1000 * (released_at - press_at)
    if held_ms < promise.held_at_least_ms:
        return f"a press of {held_ms:.1f} ms, shorter than {promise.held_at_least_ms} ms"
    return None
