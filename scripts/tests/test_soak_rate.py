"""The long run's rules for the output rate: the hour must hold 0.97 of the configured rate, the
short CI run must never stall; seconds inside a planned fault are excused, and a second with no
insights record at all counts as one without a frame."""

import pathlib
import sys
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "lib"))
import soak  # noqa: E402

FULL = soak.PROFILES["full"]  # 60 fps, 0.97 of it is 58.2
CI = soak.PROFILES["ci"]


def rows(rates, start=0):
    return [{"t": start + i, "output_fps": rate} for i, rate in enumerate(rates)]


def never_excused(_t):
    return False


class RateRules(unittest.TestCase):
    def test_each_rule_fails_only_on_a_run_longer_than_two_seconds(self):
        cases = [
            # profile, rates per second, rule broken
            ("full", [60, 57, 57, 60, 60], False),
            ("full", [60, 57, 57, 57, 60], True),
            ("full", [57, 60, 57, 60, 57, 60], False),  # low seconds that do not follow each other
            ("ci", [9, 0, 0, 9, 9], False),
            ("ci", [9, 0, 0, 0, 9], True),
            ("ci", [3, 5, 2, 4, 6, 1], False),  # slow but never stalled
        ]
        for name, rates, broken in cases:
            with self.subTest(profile=name, rates=rates):
                failures, lines = soak.rate_failures(rows(rates), soak.PROFILES[name], never_excused)
                self.assertEqual(bool(failures), broken, failures)
                self.assertTrue(lines)

    def test_seconds_inside_a_fault_are_excused(self):
        stalled = rows([9, 0, 0, 0, 0, 9])
        failures, _ = soak.rate_failures(stalled, CI, lambda t: 2 <= t <= 3)
        self.assertEqual(failures, [])
        failures, _ = soak.rate_failures(stalled, CI, never_excused)
        self.assertEqual(len(failures), 1)

    def test_missing_records_count_as_a_stall(self):
        gap = rows([9, 9]) + rows([9, 9], start=6)  # seconds 2 to 5 wrote nothing
        failures, _ = soak.rate_failures(gap, CI, never_excused)
        self.assertEqual(failures, ["no frame went out for 4 s outside the faults"])
        failures, _ = soak.rate_failures(gap, CI, lambda t: 1 <= t <= 6)
        self.assertEqual(failures, [])

    def test_an_uptime_that_steps_by_two_is_no_lost_second(self):
        # Whole-second uptimes of records a second apart: now and then one is skipped.
        late = [{"t": t, "output_fps": rate} for t, rate in [(0, 9), (1, 0), (3, 0), (4, 9)]]
        failures, _ = soak.rate_failures(late, CI, never_excused)
        self.assertEqual(failures, [])
        self.assertEqual(len(soak.with_missing_seconds(late)), 4)

    def test_no_record_outside_the_faults_is_a_failure(self):
        failures, _ = soak.rate_failures(rows([60, 60]), FULL, lambda t: True)
        self.assertEqual(failures, ["no insights records outside the faults"])


if __name__ == "__main__":
    unittest.main()
