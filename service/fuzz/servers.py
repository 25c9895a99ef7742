"""The API and the MCP server in-process: each input is one HTTP request handed
to the real request handler over an in-memory connection, with the programs
the handlers would start (recognition, synthesis, preflight checks that reach
the network) replaced, since they are not what reads the request. A 500 or an
internal JSON-RPC error is a fault, and so is an answer that says it is JSON
but is not."""

import contextlib
import io
import json
import os
import tempfile

from corvela.lib import db, preflight
from corvela.lib.devices import registry
from corvela.lib.voice import hearing, synthesizer, wav
from corvela.services import mcp
from corvela.services.api import server, voice_socket
from corvela.services.api.context import Context

from fuzz.engine import Fault, Target, place_in

TOKEN = "fuzz-token-0123456789abcdef"
# A fresh database this often, so that created tickets do not slow every later input.
FRESH_DB_EVERY = 1000


class _Socket:
    """The calls a handler and the voice socket make on a connection."""

    def __init__(self, incoming: bytes):
        self.incoming = incoming
        self.sent = bytearray()

    def sendall(self, data: bytes) -> None:
        self.sent += data

    def write(self, data: bytes) -> int:
        self.sent += data
        return len(data)

    def flush(self) -> None:
        pass

    def settimeout(self, timeout) -> None:
        pass

    def setsockopt(self, *args) -> None:
        pass

    def shutdown(self, how) -> None:
        pass


def _one_request(handler_class):
    class OneRequest(handler_class):
        def setup(self):
            self.connection = self.request
            self.rfile = io.BytesIO(self.request.incoming)
            self.wfile = self.request

        def handle(self):
            self.handle_one_request()

        def finish(self):
            pass

    return OneRequest


class _Recognizer:
    warm = True

    def pronunciations(self) -> dict:
        return {}

    def recognize(self, pcm: bytes, commands, stop=None) -> str:
        return ""


def _stub_programs() -> None:
    empty = {"checks": []}
    preflight.local = lambda: empty
    preflight.network = lambda: empty
    synthesizer.missing = lambda: None
    synthesizer.speak = lambda text, voice: wav.encode(b"\x00\x00" * 160, 16000)


class _Service:
    """A data directory, its database and the handler classes bound to them."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="databases-", dir=os.environ.get("CORVELA_DATA_DIR"))
        self.runs = 0
        self.api = self.mcp = None
        self.context: Context | None = None
        self.path = ""
        self._fresh()

    def _fresh(self) -> None:
        if self.context is not None:
            self.context.voice.hub.close_all(wait_s=0)
            for suffix in ("", "-wal", "-shm"):
                with contextlib.suppress(OSError):
                    os.remove(self.path + suffix)
        self.path = os.path.join(self.dir, f"corvela-{self.runs}.db")
        pool = db.Pool(self.path)
        context = Context(pool=pool, voice=voice_socket.Voice(pool))
        context.voice.hearing = hearing.Hearing(_Recognizer(), engine=lambda: "whisper", slots=lambda: {},
                                                hosted=lambda pcm, rate: "", missing=lambda: None)
        self.context = context
        self.api = _one_request(type("FuzzApi", (server.Handler,), {"ctx": context}))
        self.mcp = _one_request(type("FuzzMcp", (mcp.Handler,), {"pool": pool, "auth": context.auth}))

    def serve(self, handler_class, request: bytes) -> tuple[bytes, str]:
        """What the handler sent back, and what it logged."""
        self.runs += 1
        if self.runs % FRESH_DB_EVERY == 0:
            self._fresh()
        sock = _Socket(request)
        logged = io.StringIO()
        with contextlib.redirect_stderr(logged):
            handler_class(sock, ("127.0.0.1", 40000), None)
        return bytes(sock.sent), logged.getvalue()


_service: _Service | None = None


def _shared() -> _Service:
    global _service
    if _service is None:
        registry.ensure_local_token(TOKEN)
        _stub_programs()
        _service = _Service()
    return _service


def _answer(sent: bytes, method: str) -> tuple[int, dict[str, str], bytes]:
    head, _, rest = sent.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    status = int(lines[0].split(" ", 2)[1])
    headers = {}
    for line in lines[1:]:
        name, _, value = line.partition(":")
        headers[name.strip().lower()] = value.strip()
    if method == "HEAD" or status in (101, 204, 304):
        return status, headers, b""
    return status, headers, rest[:int(headers.get("content-length", "0"))]


def _check(sent: bytes, logged: str, method: str) -> tuple[int, bytes]:
    if not sent.startswith(b"HTTP/"):
        # Nothing, or the server's own answer to a request it took for HTTP/0.9.
        return 0, b""
    status, headers, body = _answer(sent, method)
    # 501 (a method no handler has) and the voice calls' 502 and 503 are answers, not faults.
    if status == 500:
        raise Fault(place_in(logged), f"answered {status}: {logged.strip().splitlines()[-1:]}")
    if headers.get("content-type", "").startswith("application/json") and body:
        try:
            json.loads(body.decode("utf-8"))
        except ValueError as e:
            raise Fault("answer", f"a JSON answer that is not JSON: {e}") from None
    return status, body


def _framed(data: bytes) -> bytes:
    """A request with its Content-Length filled in, unless the input names one (or
    chunking) itself, so that mutating the body keeps the request whole."""
    head, blank, body = data.partition(b"\r\n\r\n")
    lowered = head.lower()
    if not blank or b"\ncontent-length:" in lowered or b"\ntransfer-encoding:" in lowered:
        return data
    return head + b"\r\nContent-Length: " + str(len(body)).encode() + b"\r\n\r\n" + body


def api_request(data: bytes) -> None:
    service = _shared()
    request = _framed(data)
    method = request.split(b" ", 1)[0].decode("latin-1")
    _check(*service.serve(service.api, request), method)


def mcp_message(data: bytes) -> None:
    service = _shared()
    request = (b"POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + TOKEN.encode() +
               b"\r\nContent-Type: application/json\r\nContent-Length: " + str(len(data)).encode() + b"\r\n\r\n" + data)
    sent, logged = service.serve(service.mcp, request)
    status, body = _check(sent, logged, "POST")
    if status == 200 and body:
        answers = json.loads(body)
        for answer in answers if isinstance(answers, list) else [answers]:
            if answer.get("error", {}).get("code") == -32603:
                raise Fault(place_in(logged), f"internal error: {logged.strip().splitlines()[-1:]}")


API_TOKENS = (b"GET ", b"POST ", b"PUT ", b"PATCH ", b"DELETE ", b"HEAD ", b"OPTIONS ", b" HTTP/1.1\r\n", b"\r\n",
              b"\r\n\r\n", b"/api/", b"/api/tickets", b"/api/tickets/1", b"/comments", b"/dependencies", b"/api/prds/1",
              b"/api/settings", b"/api/voice/transcribe", b"/api/voice/speak", b"/api/voice/history?limit=",
              b"/api/voice/ws", b"/api/pair/redeem", b"/api/devices/1", b"?", b"&", b"=", b"%", b"%00", b"%ff",
              b"Authorization: Bearer " + TOKEN.encode() + b"\r\n", b"Content-Type: audio/wav\r\n",
              b"Content-Length: ", b"Transfer-Encoding: chunked\r\n", b"If-None-Match: ", b"Upgrade: websocket\r\n",
              b"{", b"}", b"[", b"]", b'"', b":", b",", b"\\ud800", b"NaN", b"1e999", b"null", b"true", b"RIFF",
              b"WAVE", b"fmt ", b"data")

MCP_TOKENS = (b'{"jsonrpc":"2.0","id":1,"method":"', b"tools/call", b"tools/list", b"initialize", b"ping",
              b'"params":', b'"arguments":', b'"name":"', b"create_ticket", b"list_tickets", b"create_prd",
              b'"title":', b'"repo_path":', b'"depends_on":', b'"prd_id":', b'"priority":', b'"status":', b'"params":{',
              b"{", b"}", b"[", b"]", b'"', b":", b",", b"\\ud800", b"\\u0000", b"NaN", b"1e999", b"null", b"true",
              b"-1", b"0", b"99999999999999999999")

TARGETS = [
    Target("api", api_request, max_len=8192, tokens=API_TOKENS),
    Target("mcp", mcp_message, max_len=4096, tokens=MCP_TOKENS),
]
