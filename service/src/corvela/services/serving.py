"""Runs one of the launcher's HTTP children until it is told to stop."""

import signal
import socketserver
import sys
from collections.abc import Callable

from corvela.lib import config


def serve(name: str, port: int, make_server: Callable[[], socketserver.BaseServer], path: str = "",
          host: str = config.HOST) -> int:
    try:
        server = make_server()
    except OSError as e:
        print(f"{name}: cannot listen on {host}:{port}: {e.strerror}", file=sys.stderr, flush=True)
        return 1
    for signum in (signal.SIGTERM, signal.SIGINT):
        signal.signal(signum, lambda *_: sys.exit(0))
    print(f"{name}: listening on http://{host}:{port}{path}", file=sys.stderr, flush=True)
    try:
        server.serve_forever(poll_interval=0.5)
    finally:
        server.server_close()
    return 0
