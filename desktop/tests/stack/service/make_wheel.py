"""Writes a small stand-in of the corvela service as a wheel into the folder
given as the only argument: just enough of the package for the shell's
launch, readiness, stop and query steps."""

import base64
import hashlib
import sys
import zipfile
from pathlib import Path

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
import json
import os
import signal
import socket
import subprocess
import sys
from pathlib import Path

from corvela.lib import config

data = Path(os.environ["CORVELA_DATA_DIR"])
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
    info = f"corvela-{VERSION}.dist-info"
    files = dict(FILES)
    files[f"{info}/METADATA"] = f"Metadata-Version: 2.1\nName: corvela\nVersion: {VERSION}\n"
    files[f"{info}/WHEEL"] = "Wheel-Version: 1.0\nGenerator: corvela-tests\nRoot-Is-Purelib: true\nTag: py3-none-any\n"
    record = []
    for name, text in files.items():
        digest = base64.urlsafe_b64encode(hashlib.sha256(text.encode()).digest()).rstrip(b"=").decode()
        record.append(f"{name},sha256={digest},{len(text.encode())}")
    record.append(f"{info}/RECORD,,")
    files[f"{info}/RECORD"] = "\n".join(record) + "\n"
    out.mkdir(parents=True, exist_ok=True)
    with zipfile.ZipFile(out / f"corvela-{VERSION}-py3-none-any.whl", "w") as wheel:
        for name, text in files.items():
            wheel.writestr(name, text)


if __name__ == "__main__":
    main(Path(sys.argv[1]))
