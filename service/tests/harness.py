"""Starts the real launcher on free ports in a temporary data directory and talks
to it over HTTP, as the desktop and the board do."""

import http.client
import json
import os
import signal
import socket
import subprocess
import sys
import tempfile
import time

from corvela.lib import config
from tests import SRC

TOKEN = "test-token-0123456789"


def free_port() -> int:
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def port_open(port: int, host: str = "127.0.0.1") -> bool:
    try:
        socket.create_connection((host, port), timeout=1).close()
        return True
    except OSError:
        return False


def wait_for(condition, timeout: float = 30.0, what: str = "condition"):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError(f"timed out waiting for {what}")


def base_env(data_dir: str, **extra: str) -> dict[str, str]:
    env = {k: v for k, v in os.environ.items() if not k.startswith("CORVELA_")}
    env.update({"PYTHONPATH": SRC, "CORVELA_DATA_DIR": data_dir,
                "CORVELA_PROCESS_LOG_DIR": os.path.join(data_dir, config.LOG_DIR_NAME), "PYTHONDONTWRITEBYTECODE": "1"})
    env.update(extra)
    return env


def run_python(code: str, env: dict[str, str], cwd: str) -> subprocess.CompletedProcess:
    return subprocess.run([sys.executable, "-c", code], env=env, cwd=cwd, stdin=subprocess.DEVNULL,
                          capture_output=True, text=True, timeout=60)


class Service:
    """One launcher with its data directory; stop() leaves no process behind."""

    def __init__(self, token: str | None = TOKEN, data: str | None = None, **knobs: str):
        """A new temporary data directory, or `data` (then left in place) for a restart."""
        self.tmp = None if data else tempfile.TemporaryDirectory(prefix="corvela-test-")
        self.data = data or self.tmp.name
        self.port, self.mcp_port = free_port(), free_port()
        self.host = knobs.get("CORVELA_API_HOST", "127.0.0.1")
        self.token = token
        extra = {"CORVELA_API_PORT": str(self.port), "CORVELA_MCP_PORT": str(self.mcp_port),
                 "CORVELA_WORKER_POLL": "0.1", "CORVELA_DEMO_SECONDS": "0.5"}
        if token:
            extra["CORVELA_AUTH_TOKEN"] = token
        extra.update(knobs)
        self.env = base_env(self.data, **extra)
        self.process: subprocess.Popen | None = None

    def seed(self, fixture: dict) -> None:
        path = os.path.join(self.data, "fixture.json")
        with open(path, "w") as f:
            json.dump(fixture, f)
        done = subprocess.run([sys.executable, "-m", "corvela.devtools.seed", self.data, path], env=self.env,
                              stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60)
        assert done.returncode == 0, done.stderr

    def start(self) -> "Service":
        self.output = open(os.path.join(self.data, "launcher.out"), "wb")
        # Its own process group, as the desktop starts it, so that stop() reaches every child.
        self.process = subprocess.Popen([sys.executable, "-m", "corvela.services.launch"], cwd=self.data,
                                        env=self.env, stdin=subprocess.DEVNULL, stdout=self.output,
                                        stderr=subprocess.STDOUT, start_new_session=True)
        try:
            self.wait_ready()
        except BaseException:
            self.stop()
            raise
        return self

    def wait_ready(self, timeout: float = 30.0) -> None:
        def answers():
            if self.process.poll() is not None:
                raise AssertionError(f"launcher exited with {self.process.returncode}: {self.launcher_output()}")
            try:
                status, _, _ = self.request("GET", "/api/features")
            except OSError:
                return False
            return status in (200, 401)
        wait_for(answers, timeout, "the API")

    def launcher_output(self) -> str:
        with open(os.path.join(self.data, "launcher.out"), errors="replace") as f:
            return f.read()

    def log(self, name: str) -> str:
        try:
            with open(os.path.join(self.data, config.LOG_DIR_NAME, name), errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def terminate(self, timeout: float = 40.0) -> int:
        os.killpg(self.process.pid, signal.SIGTERM)
        return self.process.wait(timeout)

    def stop(self) -> None:
        if self.process is not None:
            if self.process.poll() is None:
                try:
                    self.terminate()
                except subprocess.TimeoutExpired:
                    pass
            try:
                os.killpg(self.process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self.process.wait()
            self.output.close()
            self.process = None
        if self.tmp:
            self.tmp.cleanup()

    def request(self, method: str, path: str, body=None, token: str | None = "default", headers=None,
                port: int | None = None, raw: bytes | None = None):
        """(status, headers, parsed JSON or text) of one request."""
        # Another port is the MCP server's, which stays on loopback whatever the API listens on.
        host = self.host if port is None else "127.0.0.1"
        conn = http.client.HTTPConnection(host, port or self.port, timeout=30)
        try:
            sent = dict(headers or {})
            token = self.token if token == "default" else token
            if token:
                sent["Authorization"] = f"Bearer {token}"
            payload = raw if raw is not None else (None if body is None else json.dumps(body).encode())
            if payload is not None:
                sent.setdefault("Content-Type", "application/json")
            conn.request(method, path, body=payload, headers=sent)
            answer = conn.getresponse()
            data = answer.read()
            kind = answer.getheader("Content-Type", "")
            value = json.loads(data) if kind.startswith("application/json") and data else data.decode(errors="replace")
            return answer.status, {k.lower(): v for k, v in answer.getheaders()}, value
        finally:
            conn.close()

    def ok(self, method: str, path: str, body=None):
        status, _, value = self.request(method, path, body)
        assert 200 <= status < 300, f"{method} {path} → {status} {value}"
        return value

    def wait_status(self, ticket_id: int, wanted: str, timeout: float = 30.0) -> dict:
        return wait_for(lambda: (t := self.ok("GET", f"/api/tickets/{ticket_id}"))["status"] == wanted and t,
                        timeout, f"#{ticket_id} to reach {wanted}")

    def child_pid(self, name: str) -> int:
        """The pid of the newest running child with that name, from supervisord.log."""
        lines = [l for l in self.log("supervisord.log").splitlines() if f" {name} started (pid " in l]
        assert lines, f"{name} never started"
        return int(lines[-1].rsplit("pid ", 1)[1].rstrip(")"))
