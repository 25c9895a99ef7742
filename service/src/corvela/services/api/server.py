"""The API process: a threaded HTTP server on 127.0.0.1 (or the address
CORVELA_API_HOST opts into), and on the LAN address the settings open, that
answers /api/ with JSON and serves the board's build for every other path. It
answers only requests that name it in their Host, so no web page can rebind a
name of its own onto it."""

import signal
import sqlite3
import sys
import threading
import traceback

from corvela.lib import config, db, disk, network
from corvela.lib.devices import registry as devices
from corvela.lib.failure import Failure
from corvela.services.api import routing, static, voice_socket
from corvela.services.api.context import Context
from corvela.services.api.lan import LanListener
from corvela.services.api.http import CORS_HEADERS, Answer, Request, Route, bearer, error, failure, json_answer, split_target
from corvela.services import serving

NO_TOKEN = "missing, unknown or revoked token — pair this device again, or run make token on the machine running the API"


class Handler(serving.Handler):
    server_version = "corvela"
    sys_version = ""
    ctx: Context

    def version_string(self):
        return "corvela"

    def send_answer(self, answer: Answer, head_only: bool = False) -> None:
        self.send_response(answer.status)
        headers = CORS_HEADERS | {"Content-Type": answer.content_type, "Content-Length": str(len(answer.body))}
        headers |= {"X-Content-Type-Options": "nosniff"} | answer.headers
        for name, value in headers.items():
            self.send_header(name, value)
        self.end_headers()
        if not head_only:
            self.wfile.write(answer.body)

    def _dispatch(self, method: str) -> None:
        path, query = split_target(self.path)
        if not network.host_allowed(self.headers.get("Host"), self.ctx.lan.address):
            self.read_body(config.MAX_BODY)
            self.send_answer(error(421, f"this service does not answer to the name {self.headers.get('Host')!r} — open "
                                  f"it at http://127.0.0.1:{config.API_PORT} or the address its Settings show"))
            return
        route, found = routing.find(method, path)
        if route is not None and route.websocket:
            route.handler(self, self.ctx)
            return
        body = self.read_body(max(config.MAX_BODY, route.body_limit or 0) if route else config.MAX_BODY)
        if isinstance(body, Failure):
            self.send_answer(failure(body))
            return
        if method == "OPTIONS":
            self.send_answer(Answer(204, b"", "text/plain"))
            return
        if not (path == "/api" or path.startswith("/api/")):
            if method in ("GET", "HEAD"):
                self.send_answer(static.serve(config.DIST_DIR, path), head_only=method == "HEAD")
            else:
                self.send_answer(error(405, f"{method} is not allowed outside /api/"))
            return
        if route is None:
            if found:
                self.send_answer(error(405, f"{method} is not allowed on {path}; use {', '.join(found)}",
                                 {"Allow": ", ".join(found)}))
            else:
                self.send_answer(error(404, f"there is no endpoint {method} {path}"))
            return
        headers = {k.lower(): v for k, v in self.headers.items()}
        request = Request(method, path, query, headers, body, self.client_address[0])
        self.send_answer(self._answer(request, route, found))

    def _answer(self, request: Request, route: Route, ids: list[int]) -> Answer:
        try:
            with self.ctx.pool.connection() as conn:
                if not route.open:
                    request.identity = self.ctx.auth.identify(conn, bearer(request.headers))
                    if request.identity is None:
                        return error(401, NO_TOKEN, {"WWW-Authenticate": "Bearer"})
                result = route.handler(self.ctx, request, conn, *ids)
        except Exception as e:
            problem = disk.problem(e)
            if problem is not None:
                print(f"api: {request.method} {request.path}: {e}", file=sys.stderr, flush=True)
                return failure(problem)
            if isinstance(e, sqlite3.OperationalError):
                print(f"api: {request.method} {request.path}: database: {e}", file=sys.stderr, flush=True)
                return error(503, f"the database is busy or unavailable ({e}) — try again")
            print(f"api: {request.method} {request.path} failed:\n{traceback.format_exc()}", file=sys.stderr, flush=True)
            return error(500, "the API hit an internal error — see api.log in the process log directory")
        if isinstance(result, Answer):
            return result
        if isinstance(result, Failure):
            return failure(result)
        return json_answer(result)

    def do_OPTIONS(self):
        self._dispatch("OPTIONS")

    def do_GET(self):
        self._dispatch("GET")

    def do_HEAD(self):
        self._dispatch("HEAD")

    def do_POST(self):
        self._dispatch("POST")

    def do_PUT(self):
        self._dispatch("PUT")

    def do_PATCH(self):
        self._dispatch("PATCH")

    def do_DELETE(self):
        self._dispatch("DELETE")


class Server(serving.Server):
    log_name = "api"

    def server_close(self) -> None:
        # Boards reopen after a 1012, so every voice socket hears it before the port
        # goes; the launcher's own SIGTERM, which follows its group's, must not cut that short.
        if threading.current_thread() is threading.main_thread():
            for signum in (signal.SIGTERM, signal.SIGINT):
                signal.signal(signum, signal.SIG_IGN)
        self.RequestHandlerClass.ctx.voice.hub.close_all()
        super().server_close()


def make_server(port: int) -> Server:
    pool = db.Pool()
    ctx = Context(pool=pool, voice=voice_socket.Voice(pool))
    handler = type("BoundHandler", (Handler,), {"ctx": ctx})
    return Server((config.API_HOST, port), handler)


def _with_lan(server: Server) -> Server:
    """Also serves on the settings' LAN address, unless CORVELA_API_HOST chose where the API listens."""
    if config.API_HOST == config.HOST:
        handler = server.RequestHandlerClass
        listener = LanListener(handler.ctx.lan, config.API_PORT, lambda address, port: Server((address, port), handler))
        threading.Thread(target=listener.run_forever, name="api-lan-listener", daemon=True).start()
    return server


def main() -> int:
    # The token exists before the port answers: the desktop reads it right after.
    devices.ensure_local_token(config.AUTH_TOKEN)
    return serving.serve("api", config.API_PORT, lambda: _with_lan(make_server(config.API_PORT)), host=config.API_HOST)
