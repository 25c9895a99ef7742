"""The launcher's restart policy, against a fake clock and fake processes."""

import unittest

from corvela.services.supervisor import Child, Supervisor


class FakeProcess:
    pids = iter(range(100, 10_000))

    def __init__(self):
        self.pid = next(self.pids)
        self.returncode = None
        self.signals = []

    def poll(self):
        return self.returncode

    def send_signal(self, signum):
        self.signals.append(signum)
        self.returncode = -signum

    def kill(self):
        self.returncode = -9

    def wait(self):
        return self.returncode


class Restarts(unittest.TestCase):
    def setUp(self):
        self.now = 0.0
        self.lines = []
        self.spawned = []
        self.child = Child("api", ["python"])

        def spawn(child):
            process = FakeProcess()
            self.spawned.append(process)
            return process
        self.supervisor = Supervisor([self.child], spawn, lambda: self.now, self.lines.append)

    def crash_at(self, t: float) -> None:
        self.now = t
        self.child.process.returncode = 1
        self.supervisor.tick()

    def test_quick_crashes_back_off_and_a_stable_run_resets(self):
        self.supervisor.tick()
        self.assertEqual(len(self.spawned), 1)
        restarts_after = []
        for _ in range(6):
            self.crash_at(self.now + 0.5)
            crashed = self.now
            while self.child.process is None:
                self.now += 0.25
                self.supervisor.tick()
            restarts_after.append(self.now - crashed)
        self.assertEqual(restarts_after, [1, 2, 4, 8, 16, 30])
        self.crash_at(self.now + 600)  # ran ten minutes: the next restart is quick again
        self.assertIn("restarting in 1 s", self.lines[-1])

    def test_stop_signals_every_child_and_does_not_restart(self):
        self.supervisor.tick()
        self.supervisor.stop(timeout=5, sleep=lambda s: None)
        self.assertEqual(self.spawned[0].signals, [15])
        self.now += 100
        self.supervisor.tick()
        self.assertEqual(len(self.spawned), 1)

    def test_a_child_that_cannot_start_is_tried_again_later(self):
        reasons = iter(["No such file or directory", "Permission denied"])
        spawn = lambda child: next(reasons, None) or FakeProcess()
        supervisor = Supervisor([self.child], spawn, lambda: self.now, self.lines.append)
        tried_at = []
        while self.child.process is None:
            before = len(self.lines)
            supervisor.tick()
            if len(self.lines) > before:
                tried_at.append(self.now)
            self.now += 0.25
        self.assertEqual(tried_at, [0, 1, 3])
        self.assertEqual(self.lines[:2], ["api could not be started: No such file or directory — trying again in 1 s",
                                          "api could not be started: Permission denied — trying again in 2 s"])
        self.assertIn("api started (pid", self.lines[2])


if __name__ == "__main__":
    unittest.main()
