"""The promises a button is never left pressed and a run never hangs
holding the lines, as rows for the port keeper's paths:

    keeper-port    the keeper on a parallel port, profile mode through the launcher
    keeper-chip    the keeper on a USB chip, profile mode through the launcher
    keeper-window  the keeper in window mode through the launcher (port)

The rows carry the names of the project's table of promises (the Linux
program's paths); each says, for every keeper path, what the lines and the
words must be, or why the row does not apply. What differs from the Linux
program's rows is the Windows program's own behaviour, which does not
change: its exit status never tells of the port (0), and the words are the
Wine library's ("inpout32: ...") and the keeper's. A driver runs each row
that applies (test_keeper_promises.py for the port, test_keeper_usb.py for
the chip).
"""
import re
from dataclasses import dataclass

PATHS = ("keeper-port", "keeper-chip", "keeper-window")
HOLD_MS = 100  # profile mode's hold, and the window's unless changed
IDLE_MS = 250  # how long the keeper keeps an idle port claimed for the next access

FAULTS = {
    "sigkill-mid-hold": "SIGKILL to the program (the launcher's job) 50 ms into the hold",
    "group-sigkill-at-press": "SIGKILL to the pressing process's group (the keeper's) as the press byte reaches "
                              "the lines",
    "pkill-mid-hold": "`pkill -9 zelk_ctrl` (limited to the run's own session) 50 ms into the hold",
    "releaser-stopped": "SIGSTOP to the keeper's guardian 30 ms into the hold",
    "release-refused-once": "the first release byte refused (EPIPE on a port, a stall on a chip; the keeper takes "
                            "EIO, as ENODEV, for a port that has gone)",
    "release-refused-always": "every release byte refused",
    "unplugged-mid-hold": "the device gone (ENODEV from then on) 30 ms into the hold",
}


@dataclass(frozen=True)
class Outcome:
    stderr: str                 # the words of the run (standard error; a window's whole output)
    fault_at: float             # CLOCK_MONOTONIC s of the fault (None: none)
    writes: list                # [(time, byte, accepted)] every byte the lines were sent
    given_back: float = None    # when the lines were given back (None: not seen)


@dataclass(frozen=True)
class Expect:
    pressed: bool = True
    released_within: tuple = ("press", HOLD_MS)  # ("press"|"fault", ms); None: the lines end low
    words: str = ""                              # regex the words match in full ("": nothing said)
    given_back_within_ms: float = None           # after the last byte sent


@dataclass(frozen=True)
class Row:
    name: str
    fault: str          # a key of FAULTS, or None where no keeper path can do it
    paths: dict         # path -> Expect, or why the row does not apply


_ALL_RELEASED_AT_FAULT = Expect(released_within=("fault", 50))
_NO_DEADLINE = ("the keeper arms its guardian without a deadline: the Windows program times the hold, so a "
                "program stopped by SIGSTOP holds its button (Ctrl+Z is held back until the release)")
_NO_LOG = "the Windows program writes its event log in its own process, unchanged; the keeper writes none"
REFUSED_ALWAYS = (r"inpout32: cannot release the button on .*: (Input/output error|Broken pipe); 255 is tried "
                  r"again at the next release and when the program ends\n"
                  r"zelk-port-keeper: cannot release the button on .*: (Input/output error|Broken pipe)\n")

ROWS = [
    Row("SIGKILL mid-hold", "sigkill-mid-hold", {path: _ALL_RELEASED_AT_FAULT for path in PATHS}),
    Row("group SIGKILL at the press byte", "group-sigkill-at-press",
        {"keeper-port": _ALL_RELEASED_AT_FAULT, "keeper-window": _ALL_RELEASED_AT_FAULT,
         "keeper-chip": "the emulated chip answers usbfs over a socket the guardian shares with the keeper: a kill "
                        "while the press's transfer is being answered leaves that socket mid-answer, which the "
                        "kernel never does; the same fork and groups are tried on keeper-port"}),
    # The keeper, the guardian and the launcher's Wine process have names of
    # their own: pkill zelk_ctrl ends the program (zelk_ctrl.exe) and the
    # launcher, never the keeper.
    Row("pkill -9 zelk_ctrl mid-hold", "pkill-mid-hold", {path: _ALL_RELEASED_AT_FAULT for path in PATHS}),
    # The keeper releases at the hold's end, ends the stopped guardian after
    # its bounded wait and gives the lines back at the latest when idle
    # (250 ms) or when the program ends.
    Row("releaser stopped", "releaser-stopped",
        {path: Expect(given_back_within_ms=IDLE_MS + 150) for path in PATHS}),
    Row("releaser killed first", None,
        {path: "the keeper starts and arms its guardian while serving the press byte's request, and refuses the "
               "press when the arm's round trip fails: the arm's check is the lines library's, tried on linux-port"
         for path in PATHS}),
    Row("release refused once", "release-refused-once", {path: Expect() for path in PATHS}),
    Row("release refused always", "release-refused-always",
        {path: Expect(released_within=None, words=REFUSED_ALWAYS) for path in PATHS}),
    Row("unplugged mid-hold", "unplugged-mid-hold",
        {path: Expect(released_within=None, words=r"inpout32: the (parallel port parport0 at 0x278|USB chip .*) "
                                                  r"was lost: No such device\n") for path in PATHS}),
    Row("stopped beyond the deadline", None, {path: _NO_DEADLINE for path in PATHS}),
    Row("stalled log", None, {path: _NO_LOG for path in PATHS}),
    Row("stalled stderr", None,
        {path: "the words are the Wine library's, in the program, once the keeper has answered; a release refused "
               "always keeps the keeper's claim by design, to try 255 again when the program ends"
         for path in PATHS}),
    Row("SIGTERM mid-hold with a stalled log", None, {path: _NO_LOG for path in PATHS}),
    Row("SIGINT during the log allowance", None, {path: _NO_LOG for path in PATHS}),
]


def applying_to(path):
    assert path in PATHS, path
    return [(row, row.paths[path]) for row in ROWS if isinstance(row.paths[path], Expect)]


def check(expect, outcome, lateness_ms):
    """What of `expect` `outcome` broke: a list of sentences, empty when kept."""
    problems = []
    say = problems.append
    if not (re.fullmatch(expect.words, outcome.stderr, re.S) if expect.words else outcome.stderr == ""):
        say(f"words {outcome.stderr!r} do not match {expect.words!r}")
    presses = [(t, b) for t, b, ok in outcome.writes if b != 0xFF and ok]
    if bool(presses) != expect.pressed:
        say("pressed" if presses else "never pressed")
    if not presses:
        return problems
    press_at = presses[0][0]
    releases = [t for t, b, ok in outcome.writes if b == 0xFF and ok and t > press_at]
    if expect.released_within is None:
        if releases:
            say(f"released {1000 * (releases[0] - press_at):.1f} ms after the press, by a device that refuses")
    elif not releases:
        say("never released")
    else:
        anchor_name, bound_ms = expect.released_within
        anchor = press_at if anchor_name == "press" else outcome.fault_at
        late_ms = 1000 * (releases[0] - anchor)
        allowed = bound_ms + lateness_ms(anchor, releases[0])
        if late_ms > allowed:
            say(f"released {late_ms:.1f} ms after the {anchor_name}, allowed {allowed:.1f}")
        if late_ms < 0 and anchor_name == "press":
            say("released before the press")
    if expect.given_back_within_ms is not None:
        last_sent = outcome.writes[-1][0]
        if outcome.given_back is None:
            say("never given back")
        else:
            after_ms = 1000 * (outcome.given_back - last_sent)
            allowed = expect.given_back_within_ms + lateness_ms(last_sent, outcome.given_back)
            if after_ms > allowed:
                say(f"the lines given back {after_ms:.1f} ms after the last byte, allowed {allowed:.1f}")
    return problems
