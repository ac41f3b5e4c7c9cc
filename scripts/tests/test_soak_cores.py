"""The long run pins the program to the cores it was itself given: started under taskset, it must
not spread the program over the whole machine."""

import os
import pathlib
import subprocess
import sys
import unittest

LIB = pathlib.Path(__file__).resolve().parent.parent / "lib"


def cores_under(cores, chosen=None):
    """The program's cores when the run starts under `taskset -c cores`, with CORES=`chosen`."""
    env = dict(os.environ, PYTHONPATH=str(LIB))
    env.pop("CORES", None)
    if chosen is not None:
        env["CORES"] = chosen
    command = ["taskset", "-c", cores, sys.executable, "-B", "-c", "import soak; print(soak.program_cores())"]
    return subprocess.run(command, capture_output=True, text=True, check=True, env=env).stdout.strip()


class SoakCores(unittest.TestCase):
    def test_the_program_gets_the_cores_the_run_was_given(self):
        available = sorted(os.sched_getaffinity(0))
        cases = [str(available[0]), ",".join(str(c) for c in available[:2])]
        for cores in cases:
            with self.subTest(cores=cores):
                self.assertEqual(cores_under(cores), cores)

    def test_cores_named_by_the_caller_win(self):
        first = str(sorted(os.sched_getaffinity(0))[0])
        self.assertEqual(cores_under(first, chosen="0-1"), "0-1")


if __name__ == "__main__":
    unittest.main()
