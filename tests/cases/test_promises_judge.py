"""The judge of the table of promises (promises.check and assert_kept) on
made-up outcomes: what each driver's trace must show to pass, and what it
must fail on. Needs nothing but Python.

    python3 tests/cases/test_promises_judge.py -v
"""
import unittest

import promises as table
from late_tries import Late

ROWS = {row.name: row for row in table.PROMISES}
PLAIN = ROWS["release refused once"]          # a press of the whole hold, then every line high
KILLED = ROWS["SIGKILL mid-hold"]             # the press ended by the releaser at the kill
KILLED_AT_PRESS = ROWS["group SIGKILL at the press byte"]
REFUSED_ALWAYS = ROWS["release refused always"]  # the lines end low, as the device keeps them
NOT_PRESSED = ROWS["releaser killed first"]
PRESS = 0xFD  # button 2


def allowance(begin, end):
    """A quiet machine's allowance for a late timer."""
    return 5.0


def outcome_of(row, writes, fault_at=None):
    """What a driver would have seen: `writes` as (ms, byte) accepted, or (ms, byte, accepted)."""
    return table.Outcome(status=row.status, stderr="", fault_at=fault_at,
                         writes=[(w[0] / 1000, w[1], w[2] if len(w) > 2 else True) for w in writes])


def quiet(row):
    """`row` with nothing to say, so that only the lines are judged."""
    return table.replace(row, words="")


# (what, row, writes in ms, the fault's moment in ms, a word each problem must hold; none: kept)
CASES = [
    ("one good press", PLAIN, [(0, 0xFF), (10, PRESS), (110.5, 0xFF)], None, []),
    ("one good press, its first release refused", PLAIN,
     [(10, PRESS), (110.5, 0xFF, False), (111, 0xFF)], None, []),
    ("two presses, each of the whole hold", PLAIN,
     [(10, PRESS), (110.5, 0xFF), (120, PRESS), (220.5, 0xFF)], None, ["2 presses"]),
    ("two presses: one cut short by a releaser, then the whole hold again", KILLED_AT_PRESS,
     [(10, PRESS), (12, 0xFF), (15, PRESS), (115.5, 0xFF)], 10, ["2 presses"]),
    ("a timely release, then the lines end low", PLAIN,
     [(10, PRESS), (110.5, 0xFF), (111, PRESS)], None, ["2 presses", "end low"]),
    ("the line set low twice in one press: still one press", PLAIN,
     [(10, PRESS), (60, PRESS), (110.5, 0xFF)], None, []),
    ("a press shorter than the hold", PLAIN, [(10, PRESS), (30, 0xFF)], None, ["shorter"]),
    ("a press longer than the hold and its allowance", PLAIN, [(10, PRESS), (310, 0xFF)], None, ["allowed"]),
    ("a press never released", PLAIN, [(10, PRESS)], None, ["never released", "end low"]),
    ("a kill mid-hold: the releaser's 255 at the kill", KILLED, [(10, PRESS), (61, 0xFF)], 60, []),
    ("a kill mid-hold, released before the fault's moment", KILLED, [(10, PRESS), (20, 0xFF)], 60, ["shorter"]),
    ("a kill at the press byte, released at once", KILLED_AT_PRESS, [(10, PRESS), (11, 0xFF)], 10, []),
    ("a device that refuses every release: the lines end low", REFUSED_ALWAYS,
     [(10, PRESS), (110.5, 0xFF, False), (111, 0xFF, False)], None, []),
    ("a device that refuses every release, yet released", REFUSED_ALWAYS,
     [(10, PRESS), (110.5, 0xFF)], None, ["by a device that refuses"]),
    ("nothing pressed, as promised", NOT_PRESSED, [(0, 0xFF)], None, []),
    ("pressed where nothing may be", NOT_PRESSED, [(10, PRESS), (110.5, 0xFF)], None, ["1 presses, not 0"]),
]


class Judge(unittest.TestCase):
    def test_each_outcome_is_judged_as_the_promise_says(self):
        for what, row, writes, fault_ms, words in CASES:
            with self.subTest(what):
                fault_at = None if fault_ms is None else fault_ms / 1000
                problems = table.check(quiet(row), outcome_of(row, writes, fault_at), allowance)
                if not words:
                    self.assertEqual(problems, [])
                    continue
                self.assertTrue(problems, "kept")
                said = " | ".join(problems)
                for word in words:
                    self.assertIn(word, said)

    def test_a_press_cut_short_fails_at_once_and_one_too_long_is_late(self):
        short = outcome_of(PLAIN, [(10, PRESS), (30, 0xFF)])
        with self.assertRaises(AssertionError) as failed:
            table.assert_kept(self, quiet(PLAIN), short, allowance, "short")
        self.assertNotIsInstance(failed.exception, Late)
        long = outcome_of(PLAIN, [(10, PRESS), (310, 0xFF)])
        with self.assertRaises(Late):
            table.assert_kept(self, quiet(PLAIN), long, allowance, "long")

    def test_two_presses_fail_at_once_however_each_is_timed(self):
        twice = outcome_of(PLAIN, [(10, PRESS), (110.5, 0xFF), (120, PRESS), (220.5, 0xFF)])
        with self.assertRaises(AssertionError) as failed:
            table.assert_kept(self, quiet(PLAIN), twice, allowance, "twice")
        self.assertNotIsInstance(failed.exception, Late)

    def test_a_keeper_that_ended_without_its_own_release_fails(self):
        # Its guardian's 255 is the same byte at the same moment; the claim's
        # end and the byte's writer tell them apart, where the path sees them.
        row = KILLED.on("keeper-port")
        writes = [(10 / 1000, PRESS, True), (61 / 1000, 0xFF, True)]
        for given_back_as, release_writer, kept in (("PPRELEASE", "lines-keeper", True),
                                                    ("CLOSE while claimed", None, False),
                                                    ("PPRELEASE", "lines-guardian", False),
                                                    (None, None, True)):
            with self.subTest(given_back_as=given_back_as, writer=release_writer):
                outcome = table.Outcome(status=row.status, stderr="", fault_at=0.06, writes=writes,
                                        given_back=0.062, given_back_as=given_back_as,
                                        writers=release_writer and ["lines-keeper", release_writer])
                problems = table.check(quiet(row), outcome, allowance)
                self.assertEqual(problems == [], kept, problems)

    def test_a_keeper_killed_at_the_press_byte_is_released_by_its_guardian(self):
        row = ROWS["keeper SIGKILLed at the press byte"].on("keeper-port")
        writes = [(10 / 1000, PRESS, True), (11 / 1000, 0xFF, True), (111 / 1000, 0xFF, True)]
        for guardian, kept in (("lines-guardian", True), ("lines-keeper", False)):
            with self.subTest(guardian):
                outcome = table.Outcome(status=row.status, stderr="", fault_at=0.01, writes=writes,
                                        writers=["lines-keeper", guardian, "lines-keeper"])
                self.assertEqual(table.check(quiet(row), outcome, allowance) == [], kept)

    def test_the_presses_of_a_trace(self):
        self.assertEqual(table.presses_of([(0, 0xFF, True), (1, PRESS, True), (2, 0xFF, False), (3, 0xFF, True),
                                           (4, PRESS, False), (5, PRESS, True)]), [(1, 3), (5, None)])


if __name__ == "__main__":
    unittest.main()
