"""Writes a small stand-in of the corvela service as a wheel into the folder
given as the only argument: just enough of the package for the shell's
launch, readiness, stop and query steps, packed by the service's own builder."""

import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[4] / "service"))

import build_wheel  # noqa: E402  (the service's wheel builder, beside its sources)

VERSION = "0.0.1"

CONFIG = '''\
import os
from pathlib import Path

API_PORT = int((Path(os.environ["CORVELA_DATA_DIR"]) / "port").read_text())
'''

DEVICES_STORE = '''\
import os
from pathlib import Path


def local_token():
    path = Path(os.environ["CORVELA_DATA_DIR"]) / "token"
    return path.read_text() if path.exists() else ""
'''

RUNS_STORE = '''\
import os
from pathlib import Path


def list_running_runs():
    path = Path(os.environ["CORVELA_DATA_DIR"]) / "runs"
    return ["run"] * (int(path.read_text()) if path.exists() else 0)
'''

LAUNCH = '''\
import fcntl
import json
import os
import signal
import socket
import subprocess
import sys
from pathlib import Path

from corvela.lib import config

data = Path(os.environ["CORVELA_DATA_DIR"])
lock = open(data / "launcher.lock", "a+")
fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
lock.seek(0)
lock.truncate()
lock.write(f"{os.getpid()}\\n")
lock.flush()
(data / "launch.json").write_text(json.dumps({
    "cwd": os.getcwd(),
    "token": os.environ.get("CORVELA_AUTH_TOKEN"),
    "path": os.environ["PATH"],
    "group": os.getpgid(0),
}))
worker = subprocess.Popen([sys.executable, "-c", "import time; time.sleep(600)"])
(data / "worker.pid").write_text(str(worker.pid))


def stop(*_):
    worker.terminate()
    worker.wait()
    print("launcher: stopped", flush=True)
    sys.exit(0)


signal.signal(signal.SIGTERM, stop)
server = socket.create_server(("127.0.0.1", config.API_PORT))
print("launcher: the worker, the api and the mcp server are up", flush=True)
(data / "token").write_text(os.environ.get("CORVELA_AUTH_TOKEN") or "made-by-the-service")
while True:
    connection, _ = server.accept()
    connection.close()
'''

FILES = {
    "corvela/__init__.py": "",
    "corvela/lib/__init__.py": "",
    "corvela/lib/config.py": CONFIG,
    "corvela/lib/devices/__init__.py": "",
    "corvela/lib/devices/store.py": DEVICES_STORE,
    "corvela/lib/runs/__init__.py": "",
    "corvela/lib/runs/store.py": RUNS_STORE,
    "corvela/services/__init__.py": "",
    "corvela/services/launch.py": LAUNCH,
}


def main(out: Path) -> None:
    build_wheel.pack(str(out), "corvela", VERSION, [(name, text.encode()) for name, text in FILES.items()])


if __name__ == "__main__":
    main(Path(sys.argv[1]))
