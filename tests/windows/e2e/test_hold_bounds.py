"""The hold checks themselves: a program's hold is judged against a plain
timer's lateness measured beside it (timer_floor), so a busy machine does not
fail a good hold and a doubled hold fails however busy the machine is."""
import time
import unittest

import harness
from harness import TIMER_FLOOR

QUIET = [1.0, 1.2, 0.9, 1.5, 2.0]       # a plain timer's lateness, ms: a quiet machine
BUSY = [20.0, 35.0, 28.0, 41.0, 30.0]   # ... at load 8
SWAMPED = [80.0, 120.0, 95.0, 150.0, 110.0]

CASES = [  # holds (ms), interval, the plain timer's lateness at other moments, whether the holds pass
    ([101.0, 100.8, 102.5], 100, QUIET, True),
    ([134.7], 100, QUIET, False),            # 34.7 ms late with nothing else late
    ([134.7], 100, BUSY, True),              # the same hold at load 8: every timer was late
    ([200.0], 100, QUIET, False),            # doubled
    ([200.0], 100, BUSY, False),
    ([200.0, 201.0, 199.5], 100, SWAMPED, False),  # doubled, whatever the machine
    ([500.0, 501.0], 250, SWAMPED, False),
    ([98.5], 100, QUIET, False),             # shorter than the interval
    ([98.5], 100, SWAMPED, False),
    ([101.0, 101.0, 185.0], 100, QUIET, True),   # one late press, the median near
    ([101.0, 101.0, 195.0], 100, QUIET, False),  # one press beyond 90 ms
    ([101.0, 101.0, 195.0], 100, SWAMPED, False),  # ... which no floor lets pass at 100 ms
    ([251.0, 252.0, 330.0], 250, BUSY, True),    # at 250 ms a busy machine widens the one press too
    ([251.0, 252.0, 390.0], 250, QUIET, False),
]


# The plain timer's holds that ran at the same moments as the program's: a
# machine so swamped that every timer is hundreds of ms late (load 19 on two
# cores) passes a good hold, and a doubled hold is still an interval later
# than the plain timer was.
BESIDE_CASES = [  # holds (ms), interval, the plain timer's lateness at the same moments, whether the holds pass
    ([101.0], 100, [1.0, 1.5], True),
    ([134.7], 100, [1.0, 1.5], False),
    ([399.7], 100, [280.0, 310.0], True),   # a good hold on a swamped machine
    ([499.7], 100, [280.0, 310.0], False),  # doubled there
    ([200.0], 100, [1.0, 2.0], False),
    ([205.9, 209.6, 266.4], 100, [110.0, 150.0, 180.0], True),
    ([305.9, 309.6, 366.4], 100, [110.0, 150.0, 180.0], False),
    ([98.5], 100, [280.0], False),
]


class HoldBoundsTest(unittest.TestCase):
    def test_cases(self):
        for holds, interval, floor, passes in CASES:
            with self.subTest(holds=holds, interval=interval, floor=floor):
                faults = harness.hold_faults(holds, interval, floor_late_ms=floor)
                self.assertEqual(faults == [], passes, faults)

    def test_cases_measured_at_the_same_moments(self):
        for holds, interval, floor, passes in BESIDE_CASES:
            with self.subTest(holds=holds, interval=interval, floor=floor):
                faults = harness.hold_faults(holds, interval, floor_late_ms=floor, beside=True)
                self.assertEqual(faults == [], passes, faults)

    @harness.require_tools(TIMER_FLOOR)
    def test_the_plain_timer_measures_holds_of_its_interval(self):
        late, beside = harness.timer_floor_lateness()
        self.assertGreaterEqual(len(late), harness.FLOOR_MIN_SAMPLES, late)
        self.assertTrue(all(ms >= 0 for ms in late))
        # Not shorter than the interval (clamped to 0 above), and not absurd.
        self.assertLess(sorted(late)[len(late) // 2], harness.HOLD_LATE_MS, late)
        self.assertFalse(beside)
        # The holds that ran during a span of the last seconds are found as such.
        now = time.time()
        late, beside = harness.timer_floor_lateness([(now - 0.3, now - 0.2)])
        self.assertTrue(beside)
        self.assertTrue(late)


if __name__ == "__main__":
    unittest.main()
