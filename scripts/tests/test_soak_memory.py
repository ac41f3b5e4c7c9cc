"""The long run's memory rule and its plan: between two heap trims the program's resident memory
climbs by what its heaps keep free, so each quiet window spans a trim and the rule compares the
windows' lowest samples; the one-off faults fall before each window."""

import pathlib
import sys
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "lib"))
import soak  # noqa: E402


def sawtooth(held_mb, climb_mb_per_s, trim_at, start=0):
    """A quiet window's samples: memory climbs from `held_mb` and falls back at the trim."""
    samples = []
    for k in range(int(soak.QUIET / soak.SAMPLE_EVERY) + 1):
        t = start + k * soak.SAMPLE_EVERY
        since_trim = t - trim_at if t >= trim_at else t - trim_at + soak.HEAP_TRIM_EVERY
        samples.append({"t": t, "rss_kb": int((held_mb + climb_mb_per_s * since_trim) * 1024)})
    return samples


class MemoryRule(unittest.TestCase):
    def test_the_free_heap_room_between_trims_is_no_growth_and_a_higher_floor_is(self):
        cases = [
            # held MB at the start and at the end, climb MB/s, trim second in each window, growth over the limit
            (2000, 2000, 10, (30, 5), False),  # the trims fall at other points of the windows
            (2000, 2000, 0, (20, 40), False),  # a quiet program
            (2000, 2080, 10, (50, 50), False),  # +4 %
            (2000, 2120, 10, (5, 60), True),  # +6 %: a leak, whatever the phase of the trims
            (1400, 1500, 0, (20, 20), True),
        ]
        for held0, held1, climb, (trim0, trim1), grows in cases:
            with self.subTest(held=(held0, held1), climb=climb, trims=(trim0, trim1)):
                first = sawtooth(held0, climb, trim0)
                last = sawtooth(held1, climb, 3000 + trim1, start=3000)
                low0, low1, growth = soak.memory_growth(first, last)
                self.assertAlmostEqual(low0, held0, delta=climb * soak.SAMPLE_EVERY)
                self.assertAlmostEqual(low1, held1, delta=climb * soak.SAMPLE_EVERY)
                self.assertEqual(growth > soak.PROFILES["full"]["rss_growth_limit"], grows, growth)

    def test_each_ten_minutes_report_their_lowest_and_highest(self):
        samples = [{"t": t, "rss_kb": kb} for t, kb in [(0, 3072), (590, 1024), (600, 2048), (1190, 4096), (1200, 1536)]]
        self.assertEqual(soak.memory_by_window(samples, 600), [(1.0, 3.0), (2.0, 4.0), (1.5, 1.5)])


def planned(minutes, profile):
    run = soak.Soak.__new__(soak.Soak)
    run.duration, run.profile, run.pipewire = minutes * 60, soak.PROFILES[profile], True
    return run, run.plan()


class Plan(unittest.TestCase):
    def test_every_fault_runs_before_each_quiet_window_that_spans_a_trim(self):
        faults = ["close-window", "read-only", "delay-live", "disk-full", "pipewire-restart"]
        # A short run meets each fault before its first window too: its heaps are still growing
        # into their size for a few minutes, which the hour's first five minutes cover. The hour
        # closes the captured window once, before minute 5.
        cases = ((7, "ci", faults, faults), (60, "full", faults[:1], faults[1:]))
        for minutes, profile, before_first, after_first in cases:
            with self.subTest(minutes=minutes, profile=profile):
                run, events = planned(minutes, profile)
                self.assertGreater(run.quiet, soak.HEAP_TRIM_EVERY)
                restores = [at for at, action, _, _ in events if action == "restore"]
                one_offs = [(at, action) for at, action, _, skippable in events
                            if not skippable and action not in ("restore", "source")]
                for at, action in one_offs:
                    if action == "close-window":  # the switch to the window before it is never left out
                        self.assertIn((at - 1, "source", "window", False), events)
                first_restore = restores[0] if len(restores) == 2 else 0
                self.assertEqual(sorted(a for at, a in one_offs if at < first_restore), sorted(before_first))
                between = [a for at, a in one_offs if run.q1 + run.quiet <= at < restores[-1]]
                self.assertEqual(sorted(between), sorted(after_first))
                self.assertEqual(len(one_offs), len(before_first) + len(after_first))
                self.assertEqual(restores[-1], run.q2 - run.profile["restore_lead"])
                self.assertLessEqual(run.q2 + run.quiet, run.duration)


if __name__ == "__main__":
    unittest.main()
