"""What the desktop relies on: the query snippets, the token file, the launcher's
stop, the restart of a crashed child, and the wheel."""

import os
import signal
import stat
import subprocess
import sys
import tempfile
import unittest
import zipfile

import corvela
from tests.harness import Service, base_env, free_port, port_open, run_python, wait_for

PORT_AND_TOKEN = "from corvela.lib import config\nfrom corvela.lib.devices import store\nprint(config.API_PORT)\nprint(store.local_token())\n"
RUNNING_RUNS = "from corvela.lib.runs import store\nprint(len(store.list_running_runs()))\n"
STUBBORN_AGENT = """import signal, sys, time
signal.signal(signal.SIGTERM, signal.SIG_IGN)
print("ignoring SIGTERM", flush=True)
time.sleep(120)
"""
SERVICE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def desktop_env(data_dir: str, **extra: str) -> dict[str, str]:
    """The six pairs the desktop sets on every query, on top of the test's own PYTHONPATH."""
    return base_env(data_dir, CORVELA_PACKAGED="1", CORVELA_DIST_DIR=os.path.join(data_dir, "dist"),
                    CORVELA_FRPC="/nonexistent/frpc", **extra)


class QuerySnippets(unittest.TestCase):
    def test_fresh_data_dir_gives_default_port_no_token_and_writes_nothing(self):
        with tempfile.TemporaryDirectory() as data:
            for code, expected in ((PORT_AND_TOKEN, "8710\n\n"), (RUNNING_RUNS, "0\n")):
                done = run_python(code, desktop_env(data), data)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(done.stdout, expected)
            self.assertEqual(os.listdir(data), [])

    def test_queries_stay_light(self):
        # The desktop runs a query on every start; these modules would cost it more than the query itself.
        heavy = ("dataclasses", "inspect", "typing", "subprocess")
        check = "\nimport sys\nprint(sorted(m for m in %r if m in sys.modules))\n" % (heavy,)
        with tempfile.TemporaryDirectory() as data:
            for code in (PORT_AND_TOKEN, RUNNING_RUNS):
                with self.subTest(code):
                    done = run_python(code + check, desktop_env(data), data)
                    self.assertEqual(done.stdout.splitlines()[-1], "[]", done.stderr)

    def test_port_knob(self):
        with tempfile.TemporaryDirectory() as data:
            done = run_python(PORT_AND_TOKEN, desktop_env(data, CORVELA_API_PORT="8711"), data)
            self.assertEqual(done.stdout.splitlines()[0], "8711")

    def test_token_written_by_the_launcher_and_adopted_from_the_environment(self):
        service = Service(token=None).start()
        self.addCleanup(service.stop)
        created = run_python(PORT_AND_TOKEN, desktop_env(service.data), service.data).stdout.splitlines()
        self.assertEqual(len(created), 2)
        self.assertGreaterEqual(len(created[1]), 40)
        path = os.path.join(service.data, "local-token")
        self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o600)
        self.assertEqual(service.request("GET", "/api/tickets", token=created[1])[0], 200)
        self.assertEqual(service.terminate(), 0)

        # The next start hands the same token back, as the desktop does; a different
        # CORVELA_AUTH_TOKEN would replace it.
        again = Service(token=created[1], data=service.data).start()
        self.addCleanup(again.stop)
        self.assertEqual(again.request("GET", "/api/tickets")[0], 200)
        self.assertEqual(run_python(PORT_AND_TOKEN, desktop_env(service.data), service.data).stdout.splitlines()[1],
                         created[1])
        again.terminate()
        replaced = Service(token="another-token-abcdef", data=service.data).start()
        self.addCleanup(replaced.stop)
        self.assertEqual(replaced.request("GET", "/api/tickets", token=created[1])[0], 401)
        self.assertEqual(replaced.request("GET", "/api/tickets")[0], 200)

    def test_running_runs_counts_what_runs(self):
        service = Service()
        service.seed({"tickets": [{"id": 1, "title": "t", "status": "in_progress",
                                   "runs": [{"status": "running", "log": "x"}]},
                                  {"id": 2, "title": "u", "status": "done", "runs": [{"status": "succeeded"}]}]})
        self.addCleanup(service.stop)
        done = run_python(RUNNING_RUNS, desktop_env(service.data), service.data)
        self.assertEqual(done.stdout, "1\n", done.stderr)


class LauncherLifecycle(unittest.TestCase):
    def test_sigterm_stops_every_child_and_interrupts_the_run(self):
        service = Service(CORVELA_DEMO_SECONDS="60").start()
        self.addCleanup(service.stop)
        ticket = service.ok("POST", "/api/tickets", {"title": "long", "repo_path": service.data, "status": "ready"})
        service.wait_status(ticket["id"], "in_progress")
        run_id = wait_for(lambda: service.ok("GET", f"/api/tickets/{ticket['id']}")["runs"], 30, "the run")[-1]["id"]
        wait_for(lambda: "[simulated]" in service.request("GET", f"/api/runs/{run_id}/log")[2], 30, "log output")
        children = [service.child_pid(name) for name in ("api", "worker", "mcp")]

        # Only the launcher is signalled: it must pass the stop on to its children.
        service.process.send_signal(signal.SIGTERM)
        self.assertEqual(service.process.wait(40), 0)
        for pid in children:
            self.assertFalse(os.path.exists(f"/proc/{pid}") and _alive(pid), f"child {pid} still runs")
        self.assertEqual(run_python(RUNNING_RUNS, desktop_env(service.data), service.data).stdout, "0\n")

        restarted = Service(data=service.data).start()
        self.addCleanup(restarted.stop)
        detail = restarted.ok("GET", f"/api/tickets/{ticket['id']}")
        self.assertEqual(detail["status"], "blocked")
        self.assertEqual(detail["runs"][-1]["status"], "interrupted")
        self.assertIn("interrupted", detail["comments"][-1]["body"])
        log = restarted.request("GET", f"/api/runs/{detail['runs'][-1]['id']}/log")[2]
        self.assertIn("[simulated]", log)
        self.assertIn("shutting down", log)
        # Waiting to be requeued: the move the board offers works.
        self.assertEqual(restarted.ok("PATCH", f"/api/tickets/{ticket['id']}", {"status": "ready"})["status"], "ready")

    def test_crashed_api_is_restarted(self):
        service = Service().start()
        self.addCleanup(service.stop)
        first = service.child_pid("api")
        os.kill(first, signal.SIGKILL)
        wait_for(lambda: service.child_pid("api") != first, 30, "a new api process")
        service.wait_ready()
        self.assertIn("api exited with signal SIGKILL", service.log("supervisord.log"))
        self.assertEqual(service.request("GET", "/api/tickets")[0], 200)

    def test_second_launcher_on_the_same_data_dir_exits(self):
        service = Service().start()
        self.addCleanup(service.stop)
        second = subprocess.run([sys.executable, "-m", "corvela.services.launch"], cwd=service.data,
                                env=service.env, stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=30)
        self.assertEqual(second.returncode, 1)
        self.assertIn("another launcher", second.stdout)


    def test_a_service_started_by_a_desktop_stops_when_that_desktop_is_killed(self):
        service = Service(CORVELA_PACKAGED="1")
        self.addCleanup(service.stop)
        desktop = subprocess.Popen(
            [sys.executable, "-c", "import subprocess, sys, time\n"
             "p = subprocess.Popen([sys.executable, '-m', 'corvela.services.launch'], stdin=subprocess.DEVNULL, "
             "start_new_session=True)\nprint(p.pid, flush=True)\ntime.sleep(600)"],
            cwd=service.data, env=service.env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, text=True)
        self.addCleanup(desktop.wait)
        self.addCleanup(desktop.kill)
        launcher = int(desktop.stdout.readline())
        wait_for(lambda: port_open(service.port), 30, "the API")
        wait_for(lambda: all(f" {n} started (pid " in service.log("supervisord.log") for n in ("api", "worker", "mcp")),
                 30, "the children")
        pids = [launcher] + [service.child_pid(name) for name in ("api", "worker", "mcp")]
        desktop.kill()
        wait_for(lambda: not any(_alive(pid) for pid in pids), 30, "the service to stop")
        self.assertIn(f"the desktop that started it (pid {desktop.pid}) is gone — stopping", service.log("supervisord.log"))
        self.assertIn("stopped", service.log("supervisord.log").splitlines()[-1])

    def test_children_do_not_outlive_a_killed_launcher(self):
        # An agent that ignores SIGTERM keeps the worker busy stopping its run for a few
        # seconds after the launcher is gone: a second launcher must wait for it.
        tmp = tempfile.TemporaryDirectory()
        self.addCleanup(tmp.cleanup)
        script = os.path.join(tmp.name, "stubborn.py")
        with open(script, "w") as f:
            f.write(STUBBORN_AGENT)
        repo = os.path.join(tmp.name, "repo")
        for args in (["init", "-q", "-b", "main", repo],
                     ["-C", repo, "-c", "user.name=t", "-c", "user.email=t@t", "commit", "-q", "--allow-empty", "-m", "i"]):
            subprocess.run(["git", *args], check=True, capture_output=True, stdin=subprocess.DEVNULL)
        service = Service(CORVELA_AGENT_COMMAND=f"{sys.executable} {script}").start()
        self.addCleanup(service.stop)
        ticket = service.ok("POST", "/api/tickets", {"title": "stubborn", "repo_path": repo, "status": "ready"})
        service.wait_status(ticket["id"], "in_progress")
        # The run is recorded once its worktree is ready, a moment after the ticket moves.
        run_id = wait_for(lambda: service.ok("GET", f"/api/tickets/{ticket['id']}")["runs"], 30, "the run")[-1]["id"]
        wait_for(lambda: "ignoring SIGTERM" in service.request("GET", f"/api/runs/{run_id}/log")[2], 30, "the agent")
        children = {name: service.child_pid(name) for name in ("api", "worker", "mcp")}

        service.process.kill()
        service.process.wait()
        wait_for(lambda: not _alive(children["api"]) and not _alive(children["mcp"]), 30, "the api and mcp to exit")
        self.assertTrue(_alive(children["worker"]), "the worker should still be stopping its run")
        second = subprocess.run([sys.executable, "-m", "corvela.services.launch"], cwd=service.data,
                                env=service.env, stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=30)
        self.assertTrue(_alive(children["worker"]), "the worker stopped before the second launcher was refused")
        self.assertEqual(second.returncode, 1, second.stdout)
        self.assertIn("another launcher, or a child of an earlier one", second.stdout)

        wait_for(lambda: not _alive(children["worker"]), 30, "the worker to exit")
        again = Service(data=service.data).start()
        self.addCleanup(again.stop)
        detail = again.ok("GET", f"/api/tickets/{ticket['id']}")
        self.assertEqual((detail["status"], detail["runs"][-1]["status"]), ("blocked", "interrupted"))

    def test_a_child_whose_launcher_is_gone_does_not_start(self):
        with tempfile.TemporaryDirectory() as data:
            # An existing process that is not the child's parent: the launcher that died before the child ran.
            env = base_env(data, CORVELA_API_PORT=str(free_port()), CORVELA_MCP_PORT=str(free_port()),
                           CORVELA_LAUNCHER_PID=str(os.getppid()))
            for module in ("corvela.services.api", "corvela.services.worker", "corvela.services.mcp"):
                with self.subTest(module):
                    done = subprocess.run([sys.executable, "-m", module], env=env, cwd=data, stdin=subprocess.DEVNULL,
                                          capture_output=True, text=True, timeout=30)
                    self.assertEqual(done.returncode, 1, done.stderr)
                    self.assertIn("is gone", done.stderr)


def _alive(pid: int) -> bool:
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().split(") ", 1)[1][0] != "Z"
    except OSError:
        return False


class Wheel(unittest.TestCase):
    def test_build_is_reproducible_and_installs_offline_into_a_venv(self):
        with tempfile.TemporaryDirectory() as out:
            paths = []
            for sub in ("a", "b"):
                done = subprocess.run([sys.executable, os.path.join(SERVICE_DIR, "build_wheel.py"), "--out",
                                       os.path.join(out, sub)], stdin=subprocess.DEVNULL, capture_output=True,
                                      text=True, timeout=60)
                self.assertEqual(done.returncode, 0, done.stderr)
                paths.append(done.stdout.strip())
            self.assertRegex(os.path.basename(paths[0]), r"^corvela-\d+\.\d+\.\d+-py3-none-any\.whl$")
            self.assertEqual(os.path.basename(paths[0]), f"corvela-{corvela.__version__}-py3-none-any.whl")
            with open(paths[0], "rb") as a, open(paths[1], "rb") as b:
                self.assertEqual(a.read(), b.read())
            with zipfile.ZipFile(paths[0]) as wheel:
                names = wheel.namelist()
            self.assertIn("corvela/services/launch.py", names)
            self.assertFalse([n for n in names if "__pycache__" in n or "/tests/" in n])

            venv = os.path.join(out, "venv")
            subprocess.run([sys.executable, "-m", "venv", venv], check=True, stdin=subprocess.DEVNULL, timeout=120)
            pip = subprocess.run([os.path.join(venv, "bin", "python"), "-m", "pip", "install", "--no-index", "-q",
                                  paths[0]], stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=120)
            self.assertEqual(pip.returncode, 0, pip.stderr)
            data = os.path.join(out, "data")
            os.mkdir(data)
            env = desktop_env(data, PATH=os.environ["PATH"])
            env.pop("PYTHONPATH")
            done = subprocess.run([os.path.join(venv, "bin", "python"), "-c", PORT_AND_TOKEN], env=env, cwd=data,
                                  stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60)
            self.assertEqual(done.stdout, "8710\n\n", done.stderr)


if __name__ == "__main__":
    unittest.main()
