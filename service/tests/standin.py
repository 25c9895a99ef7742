"""What the local stand-ins of the agents' model APIs share: an HTTP server on a
free loopback port answering each model request with the next scripted answer,
keeping every request for the test to read. An answer that fails (a "sticky"
one) stays at the head of the script, as the CLIs ask again before giving up."""

import json
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


class Handler(BaseHTTPRequestHandler):
    """A stand-in's request handler: quiet, with the request's JSON body and a JSON answer."""

    def log_message(self, *args):
        pass

    def body(self) -> dict:
        return json.loads(self.rfile.read(int(self.headers.get("content-length", "0"))) or b"{}")

    def send_json(self, status: int, value) -> None:
        data = json.dumps(value).encode()
        self.send_response(status)
        self.send_header("content-type", "application/json")
        self.send_header("content-length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)


class ScriptedApi:
    Handler: type[Handler]
    sticky: tuple[type, ...] = ()
    # What the CLI is told the API's address is, after the host and port.
    path = ""

    def __init__(self):
        self.script: list = []
        self.requests: list[dict] = []
        self.lock = threading.Lock()
        self.server = ThreadingHTTPServer(("127.0.0.1", 0), self.Handler)
        self.server.daemon_threads = True
        self.server.api = self
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}{self.path}"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def take(self, request: dict, otherwise):
        """The answer to a model request, which is kept; `otherwise` once the script is done."""
        with self.lock:
            self.requests.append(request)
            answer = self.script[0] if self.script else otherwise
            if self.script and not isinstance(answer, self.sticky):
                self.script.pop(0)
        return answer

    def answer(self, *answers) -> None:
        """The next answers, in order; the requests kept so far are forgotten."""
        with self.lock:
            self.script = list(answers)
            self.requests.clear()

    def close(self) -> None:
        self.server.shutdown()
        self.server.server_close()
