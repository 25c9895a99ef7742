"""The fuzzers' seed corpora, each input run once through its target, so that a
regression on an input the fuzzers start from fails the ordinary suite. The run
has a process and a data directory of its own (python -m fuzz sets both up)."""

import os
import random
import subprocess
import sys
import unittest

from fuzz import engine
from tests import SRC

SERVICE = os.path.dirname(SRC)


class SeedCorpora(unittest.TestCase):
    def test_every_seed_runs_without_a_finding(self):
        env = {k: v for k, v in os.environ.items() if not k.startswith("CORVELA_")}
        env.update({"PYTHONPATH": SRC, "PYTHONDONTWRITEBYTECODE": "1"})
        done = subprocess.run([sys.executable, "-m", "fuzz", "--replay"], cwd=SERVICE, env=env,
                              stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=120)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        replayed = [line for line in done.stdout.splitlines() if line.startswith("fuzz ")]
        self.assertEqual(len(replayed), 8, done.stdout)
        self.assertTrue(all(line.endswith("findings 0") for line in replayed), done.stdout)


class FuzzerFindsFaults(unittest.TestCase):
    """A quiet fuzz run means something only if the fuzzer reports what it meets."""

    def test_grows_inputs_until_one_fails_and_reports_that_place_once(self):
        def run(data: bytes) -> None:
            if len(data) > 3 and data[0] != data[1]:
                raise KeyError("deep")

        target = engine.Target("planted", run, max_len=16)
        report = engine.fuzz(target, [b"aa"], seconds=60, rng=random.Random(7), max_runs=2000)
        self.assertEqual([f.kind for f in report.findings], ["crash"])
        self.assertIn("KeyError", report.findings[0].summary)
        self.assertGreater(len(report.findings[0].data), 3)

    def test_an_input_past_the_time_limit_is_a_hang(self):
        def run(data: bytes) -> None:
            while data:
                pass

        target = engine.Target("planted", run, limit_s=0.1)
        self.assertIsNone(engine.execute(target, b""))
        self.assertEqual(engine.execute(target, b"x").kind, "hang")
