"""What the launcher's HTTP children (the API and the MCP server) share: the
server with a listen backlog for bursts of clients, a handler base that reads
every request body whole, and the loop that runs until they are told to stop."""

import http.server
import signal
import socketserver
import sys
from collections.abc import Callable

from corvela.lib import config
from corvela.lib.failure import BAD_REQUEST, LENGTH_REQUIRED, TOO_LARGE, Failure
from corvela.services import lineage


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    request_queue_size = 128
    # The process it serves, for its log lines.
    log_name = "http"

    def handle_error(self, request, client_address):
        """A client that went away before its answer was sent is one short line, not
        a traceback: anyone who can connect could otherwise fill the log."""
        error = sys.exc_info()[1]
        if isinstance(error, (ConnectionError, TimeoutError)):
            print(f"{self.log_name}: {client_address[0]} went away before its answer ({type(error).__name__})",
                  file=sys.stderr, flush=True)
            return
        super().handle_error(request, client_address)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    timeout = 120

    def log_message(self, format, *args):
        # Request lines carry no secrets but would flood the log; errors are logged where they happen.
        return

    def end_headers(self):
        if self.close_connection:
            self.send_header("Connection", "close")
        super().end_headers()

    def read_body(self, limit: int) -> bytes | Failure:
        """The whole body, whatever the answer will be: on a kept-alive connection an
        unread body would be taken for the next request. A body whose end cannot be
        known, or that is too large to read, closes the connection instead."""
        if self.headers.get("Transfer-Encoding"):
            self.close_connection = True
            return Failure(LENGTH_REQUIRED, "send the request body with a Content-Length")
        raw = (self.headers.get("Content-Length") or "0").strip()
        if not raw.isascii() or not raw.isdigit():
            self.close_connection = True
            return Failure(BAD_REQUEST, "Content-Length is not a number")
        length = int(raw)
        if length > limit:
            self.close_connection = True
            return Failure(TOO_LARGE, f"the request body is larger than the {limit} bytes accepted here")
        return self.rfile.read(length) if length else b""


def serve(name: str, port: int, make_server: Callable[[], socketserver.BaseServer], path: str = "",
          host: str = config.HOST) -> int:
    if not lineage.follow_launcher(name):
        return 1
    try:
        server = make_server()
    except OSError as e:
        print(f"{name}: cannot listen on {host}:{port}: {e.strerror}", file=sys.stderr, flush=True)
        return 1
    server.log_name = name
    for signum in (signal.SIGTERM, signal.SIGINT):
        signal.signal(signum, lambda *_: sys.exit(0))
    print(f"{name}: listening on http://{host}:{port}{path}", file=sys.stderr, flush=True)
    try:
        server.serve_forever(poll_interval=0.5)
    finally:
        server.server_close()
    return 0
