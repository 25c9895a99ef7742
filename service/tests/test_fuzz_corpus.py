"""The fuzzers' seed corpora, each input run once through its target, so that a
regression on an input the fuzzers start from fails the ordinary suite. The run
has a process and a data directory of its own (python -m fuzz sets both up)."""

import os
import subprocess
import sys
import unittest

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
        self.assertEqual(len(replayed), 6, done.stdout)
        self.assertTrue(all(line.endswith("findings 0") for line in replayed), done.stdout)
