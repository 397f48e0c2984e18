"""The rule of every timing check of a real run, on a machine that may be
busy: a check found late is tried again, and only one late every time fails.

On two cores shared by several builds, a process woken at its deadline can
wait 100 ms and more for a processor, which no bound can tell from a doubled
hold. A fault is late on every try; the machine's load is not. So a timing
check raises Late (never a plain assertion), and a test case whose every
failure is a Late one is run again, up to LATE_TRIES times in all, in a fresh
run of the case (its set-up, its runs and its clean-up). A subtest, or the
case itself, that was in time once passes; one late in every try fails with
its last try's message. A case with any other failure is reported at once,
as it is: only lateness is tried again.
"""
import sys
import time
import unittest

LATE_TRIES = 4


class Late(AssertionError):
    """A timing check that came out late: perhaps the machine's load."""


def assert_in_time(measured_ms, allowed_ms, what):
    """Fails with Late unless measured_ms < allowed_ms."""
    if not measured_ms < allowed_ms:
        raise Late(f"{measured_ms:.1f} ms, not less than {allowed_ms:.1f} ms: {what}")


class _Recorder:
    """Stands in for the test result during one try and keeps each report."""

    def __init__(self, result):
        self.reports = []
        self.failfast = getattr(result, "failfast", False)
        self.shouldStop = False

    def __getattr__(self, name):
        if name.startswith("add"):
            return lambda *args: self.reports.append((name, args))
        raise AttributeError(name)

    def startTest(self, test):
        pass

    def stopTest(self, test):
        pass


def _failure(report):
    """(key, err) of a failed report, else None: the key names the subtest
    (None for the case itself)."""
    name, args = report
    if name == "addSubTest" and args[2] is not None:
        return args[1]._subDescription(), args[2]
    if name in ("addFailure", "addError"):
        return None, args[1]
    return None


def _late_keys(reports):
    """(the keys of the late failures, whether any other failure came)."""
    keys, other = set(), False
    for report in reports:
        failed = _failure(report)
        if failed is None:
            continue
        key, err = failed
        if issubclass(err[0], Late):
            keys.add(key)
        else:
            other = True
    return keys, other


class TriedAgainWhenLate(unittest.TestCase):
    """A test case class whose cases follow the rule above."""

    def run(self, result=None):
        if result is None:
            return super().run(result)
        still_late = None  # late in every try so far
        for _ in range(LATE_TRIES):
            recorder = _Recorder(result)
            super().run(recorder)
            late, other = _late_keys(recorder.reports)
            still_late = late if still_late is None else still_late & late
            if other or not still_late:  # another failure is told as it is, lateness aside
                break
            first = next(str(args[-1][1]) for name, args in recorder.reports
                         if _failure((name, args)) is not None)
            print(f"\n{self.id()}: late ({first.splitlines()[0][:200]}); tried again", file=sys.stderr)
            time.sleep(0.5)
        result.startTest(self)
        try:
            self._report(result, recorder.reports, still_late)
        finally:
            result.stopTest(self)
        return result

    def _report(self, result, reports, still_late):
        """The last try's reports, less the late failures that were in time in another try."""
        failed = False
        ended = False
        for name, args in reports:
            failure = _failure((name, args))
            if failure is not None and issubclass(failure[1][0], Late) and failure[0] not in still_late:
                if name == "addSubTest":
                    result.addSubTest(args[0], args[1], None)
                continue
            failed = failed or failure is not None
            ended = ended or name in ("addSuccess", "addFailure", "addError", "addSkip", "addExpectedFailure",
                                      "addUnexpectedSuccess")
            getattr(result, name)(*args)
        if not failed and not ended:
            result.addSuccess(self)
