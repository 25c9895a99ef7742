"""The launcher's restart policy, against a fake clock and fake processes."""

import socket
import unittest

from corvela.services.launch import AfterApi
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


class Waiting(unittest.TestCase):
    def test_a_child_waits_for_its_first_start_only(self):
        now, asked, ready = [0.0], [], [False]

        def waits_for(t):
            asked.append(t)
            return ready[0]
        api, worker = Child("api", ["python"]), Child("worker", ["python"], waits_for=waits_for)
        supervisor = Supervisor([api, worker], lambda child: FakeProcess(), lambda: now[0], lambda line: None)
        supervisor.tick()
        self.assertIsNotNone(api.process)
        self.assertIsNone(worker.process)
        self.assertTrue(supervisor.waiting())
        now[0], ready[0] = 0.5, True
        supervisor.tick()
        self.assertIsNotNone(worker.process)
        self.assertFalse(supervisor.waiting())
        self.assertEqual(asked, [0.0, 0.5])

        ready[0] = False  # a restart after a crash does not wait again
        worker.process.returncode = 1
        now[0] = 1.0
        supervisor.tick()
        now[0] = 2.0
        supervisor.tick()
        self.assertIsNotNone(worker.process)
        self.assertEqual(asked, [0.0, 0.5])


class AfterTheApi(unittest.TestCase):
    """The launcher's condition for starting the worker and the MCP server."""

    def test_a_moment_after_the_api_takes_connections_or_once_patience_runs_out(self):
        gave_up = "the api took no connection within 5 s — starting the others all the same"
        # (the API listens, the times asked at, the answers, the lines said)
        for listening, times, answers, said in [
            (True, [0.5, 1.0, 1.49, 1.5, 9.0], [False, False, False, True, True], []),
            (False, [0.5, 4.9, 5.0, 5.1], [False, False, True, True], [gave_up]),
        ]:
            with self.subTest(listening=listening), socket.socket() as port:
                port.bind(("127.0.0.1", 0))
                if listening:
                    port.listen()
                lines = []
                after_api = AfterApi(port.getsockname(), since=0.0, log=lines.append, after=1.0, patience=5.0)
                asked = []
                for at in times:
                    asked.append(after_api(at))
                    port.close()  # taken once is enough
                self.assertEqual(asked, answers)
                self.assertEqual(lines, said)


if __name__ == "__main__":
    unittest.main()
