"""Child processes, run with real children: how a run ends as a value, what a child
gets (its stdin, its environment), a long-lived child's whole group ended with it,
and the speech programs' exceptions on top of the same outcomes."""

import os
import signal
import sys
import tempfile
import threading
import time
import unittest
from unittest import mock

from corvela.lib import proc
from corvela.lib.voice import programs

PY = sys.executable


def python(code: str) -> list[str]:
    return [PY, "-c", code]


class Runs(unittest.TestCase):
    def test_how_a_run_ends(self):
        stop = threading.Event()
        stop.set()
        missing = os.path.join(tempfile.gettempdir(), "corvela-no-such-program")
        cases = [
            # name, argv, keywords, exit status, failure, output
            ("exit 0", python("print(' hi ')"), {}, 0, None, "hi"),
            ("exit 3, both streams", python("import sys; print('out', flush=True); sys.stderr.write('err\\n'); "
                                            "sys.exit(3)"), {}, 3, None, "out\nerr"),
            ("not installed", [missing], {}, None, proc.MISSING, f"{missing} is not installed or not on PATH"),
            ("not runnable", [tempfile.gettempdir()], {}, None, proc.UNSTARTABLE,
             f"{tempfile.gettempdir()} could not be started: Permission denied"),
            ("too slow", python("import time; time.sleep(30)"), {"timeout": 0.3}, None, proc.TIMED_OUT,
             f"{PY} did not answer within 0.3 s"),
            ("stopped", python("import time; time.sleep(30)"), {"timeout": 30, "stop": stop}, None, proc.STOPPED,
             f"{PY} was stopped"),
        ]
        for name, argv, keywords, code, failure, output in cases:
            with self.subTest(name):
                done = proc.run(argv, **keywords)
                self.assertEqual((done.code, done.failure, done.output), (code, failure, output))
                self.assertEqual(done.ok, code == 0)

    def test_what_a_child_gets(self):
        show = python("import os, sys; print(repr(sys.stdin.read()), os.environ.get('ONLY'), 'HOME' in os.environ)")
        self.assertEqual(proc.run(show, env={"ONLY": "this"}).output, "'' this False")
        with mock.patch.dict(os.environ, {"CORVELA_AUTH_TOKEN": "secret"}):
            helper = proc.run(python("import os; print(os.environ.get('CORVELA_AUTH_TOKEN'), os.environ['LC_ALL'])"))
        self.assertEqual(helper.output, "None C")

    def test_standard_error_kept_apart(self):
        done = proc.run(python("import sys; sys.stdout.buffer.write(b'\\xff1'); sys.stderr.write('said')"),
                        stderr_apart=True)
        self.assertEqual((done.out, done.err), (b"\xff1", b"said"))


class LongLived(unittest.TestCase):
    def test_stdin_from_a_file_or_the_null_device(self):
        with tempfile.TemporaryDirectory() as tmp:
            prompt, log_path = os.path.join(tmp, "prompt"), os.path.join(tmp, "log")
            with open(prompt, "w") as f:
                f.write("the prompt")
            for stdin_path, wanted in ((prompt, "'the prompt'"), (None, "''")):
                with self.subTest(stdin_path), open(log_path, "wb") as log:
                    child = proc.start(python("import sys; print(repr(sys.stdin.read()))"), env={}, cwd=tmp,
                                       stdout=log, stdin_path=stdin_path)
                    self.assertEqual(child.wait(30), 0)
                with open(log_path) as f:
                    self.assertEqual(f.read().strip(), wanted)

    def test_what_cannot_start_is_a_reason(self):
        with tempfile.TemporaryDirectory() as tmp:
            cases = [("no program", [os.path.join(tmp, "nothing")], None),
                     ("no prompt file", python("pass"), os.path.join(tmp, "gone"))]
            for name, argv, stdin_path in cases:
                with self.subTest(name):
                    self.assertEqual(proc.start(argv, env={}, cwd=tmp, stdout=None, stdin_path=stdin_path),
                                     "No such file or directory")

    def test_ending_a_group_ends_what_the_child_started(self):
        # The child starts a grandchild that ignores SIGTERM, says its pid, and waits. It
        # takes SIGTERM's default itself: an ignored one (this test process's) would be inherited.
        code = ("import signal, subprocess, sys, time\n"
                "signal.signal(signal.SIGTERM, signal.SIG_DFL)\n"
                "g = subprocess.Popen([sys.executable, '-c', 'import signal, time; "
                "signal.signal(signal.SIGTERM, signal.SIG_IGN); time.sleep(60)'], stdin=subprocess.DEVNULL)\n"
                "print(g.pid, flush=True)\n"
                "time.sleep(60)\n")
        child = proc.start(python(code), env=dict(os.environ), cwd=tempfile.gettempdir(), stdout=None,
                           own_group=True)
        self.addCleanup(child.stdout.close)
        grandchild = int(child.stdout.readline())
        proc.end_group(child, grace=0.2)
        self.assertEqual(child.returncode, -signal.SIGTERM)
        self.assertTrue(_gone(grandchild), "the grandchild outlived its group")


def _gone(pid: int) -> bool:
    """Whether the process is gone or a zombie (it is not this test's to reap)."""
    for _ in range(100):
        try:
            with open(f"/proc/{pid}/stat") as f:
                if f.read().rsplit(")", 1)[1].split()[0] == "Z":
                    return True
        except FileNotFoundError:
            return True
        time.sleep(0.05)
    return False


class SpeechPrograms(unittest.TestCase):
    def test_outcomes_as_exceptions(self):
        stop = threading.Event()
        stop.set()
        name = os.path.basename(PY)
        sleep = python("import time; time.sleep(30)")
        cases = [
            # name, argv, time limit, keywords, exception, its message
            ("missing, named", ["corvela-no-such-program"], 30, {"missing": "install it"}, programs.Missing,
             "install it"),
            ("missing, unnamed", ["corvela-no-such-program"], 30, {}, programs.Missing,
             "corvela-no-such-program is not installed"),
            ("exit status with the last lines", python("import sys; sys.stderr.write('a\\nb\\n\\nc\\nd\\n'); "
                                                       "sys.exit(2)"), 30, {}, programs.Failed,
             f"{name} failed (exit status 2): b / c / d"),
            ("too slow", sleep, 0.3, {}, programs.Failed, f"{name} took longer than 0.3 s"),
            ("stopped", sleep, 30, {"stop": stop}, programs.Stopped, ""),
        ]
        for case, argv, timeout, keywords, error, message in cases:
            with self.subTest(case):
                with self.assertRaises(error) as raised:
                    programs.run(argv, timeout, **keywords)
                self.assertEqual(str(raised.exception), message)

    def test_output_and_environment(self):
        with mock.patch.dict(os.environ, {"CORVELA_DATA_DIR": "/x"}):
            out = programs.run(python("import os, sys; print(os.environ['LC_ALL'], 'CORVELA_DATA_DIR' in os.environ);"
                                      " sys.stderr.write(' note ')"), 30)
        self.assertEqual((out.stdout, out.stderr), (b"C.UTF-8 False\n", "note"))


if __name__ == "__main__":
    unittest.main()
