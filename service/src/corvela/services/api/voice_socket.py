"""The voice socket, /api/voice/ws on the API's own port: the WebSocket upgrade of
an HTTP request, the device token carried as a subprotocol, one Session per socket,
and the keeper that pings idle sockets and closes every socket with 1012 when the
API stops, so that boards reopen once it is back."""

import socket
import sqlite3
import sys
import threading
import time
import traceback
from collections.abc import Callable

from corvela.lib import config, db, settings
from corvela.lib.voice import agent, frames, hearing, intents, messages, numbers, programs, recognizer, voicelog
from corvela.lib.voice.frames import ProtocolError
from corvela.lib.voice.session import Session
from corvela.services.api.http import error, to_json

PATH = "/api/voice/ws"
PROTOCOL = "corvela.v1"
TOKEN_PREFIX = "corvela.token."
MAX_FRAME = 1024 * 1024
PING_S, IDLE_S, CLOSE_WAIT_S, STOP_WAIT_S = 20.0, 70.0, 3.0, 2.0
# How often an open socket's token is checked again, so a revoked device is cut off while idle too.
RECHECK_S = 3.0
DRAIN_BYTES = 4 * 1024 * 1024
GRAMMAR_TICKETS = 500


class Connection:
    """A WebSocket's sending side (shared by the reader and the session's thread)
    and what the keeper needs to know about it."""

    def __init__(self, sock: socket.socket, clock: Callable[[], float]):
        self.sock = sock
        self._clock = clock
        self._lock = threading.Lock()
        self.close_sent = False
        self.closing_since: float | None = None
        self.last_heard = self.last_ping = self.checked_at = clock()
        self.done = threading.Event()
        # Whether its token still counts; None: nothing to check (a refused socket).
        self.allowed: Callable[[], bool] | None = None

    def _write(self, data: bytes) -> bool:
        try:
            self.sock.sendall(data)
            return True
        except OSError:
            return False

    def send(self, opcode: int, payload: bytes) -> bool:
        with self._lock:
            return not self.close_sent and self._write(frames.encode(opcode, payload))

    def send_json(self, message: dict) -> bool:
        return self.send(frames.TEXT, to_json(message))

    def ping(self) -> None:
        self.last_ping = self._clock()
        self.send(frames.PING, b"")

    def heard(self) -> None:
        self.last_heard = self._clock()

    def close(self, code: int, reason: str = "") -> None:
        """Sends the close frame once; the reader then waits for the peer's."""
        with self._lock:
            if self.close_sent:
                return
            self.close_sent = True
            self.closing_since = self._clock()
            self._write(frames.encode(frames.CLOSE, frames.close_payload(code, reason)))

    def abort(self) -> None:
        """Ends the connection under the reader, which then sees the end of the stream."""
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


class Hub:
    """The open voice sockets of this API process."""

    def __init__(self, clock: Callable[[], float] = time.monotonic, ping_s: float = PING_S, idle_s: float = IDLE_S,
                 close_wait_s: float = CLOSE_WAIT_S, tick_s: float = 1.0, recheck_s: float = RECHECK_S):
        self.clock = clock
        self._ping_s, self._idle_s, self._close_wait_s, self._tick_s = ping_s, idle_s, close_wait_s, tick_s
        self._recheck_s = recheck_s
        self._lock = threading.Lock()
        self._open: set[Connection] = set()
        self._keeper: threading.Thread | None = None
        self._stopped = threading.Event()

    def add(self, conn: Connection) -> None:
        with self._lock:
            self._open.add(conn)
            if self._keeper is None:
                self._keeper = threading.Thread(target=self._keep, name="voice-keeper", daemon=True)
                self._keeper.start()

    def remove(self, conn: Connection) -> None:
        with self._lock:
            self._open.discard(conn)

    def connections(self) -> list[Connection]:
        with self._lock:
            return list(self._open)

    def _keep(self) -> None:
        while not self._stopped.wait(self._tick_s):
            self.tend()

    def tend(self) -> None:
        """One look at every socket: a peer that never answered our close, or has
        been silent too long (not even a pong), is cut off; one whose token was
        revoked is closed; a quiet one is pinged."""
        now = self.clock()
        for conn in self.connections():
            if conn.closing_since is None and conn.allowed is not None and now - conn.checked_at >= self._recheck_s:
                conn.checked_at = now
                if not _still(conn.allowed):
                    conn.close(*messages.REVOKED)
            if conn.closing_since is not None:
                if now - conn.closing_since >= self._close_wait_s:
                    conn.abort()
            elif now - conn.last_heard >= self._idle_s:
                conn.abort()
            elif now - max(conn.last_heard, conn.last_ping) >= self._ping_s:
                conn.ping()

    def close_all(self, closing: messages.Closing = messages.RESTARTING, wait_s: float = STOP_WAIT_S) -> None:
        self._stopped.set()
        conns = self.connections()
        for conn in conns:
            conn.close(*closing)
        deadline = time.monotonic() + wait_s
        for conn in conns:
            conn.done.wait(max(0.0, deadline - time.monotonic()))
        for conn in conns:
            conn.abort()


class Voice:
    """What every voice socket and voice call of this process shares."""

    def __init__(self, pool: db.Pool):
        self._pool = pool
        self.hub = Hub()
        self.log = voicelog.VoiceLog(config.PROCESS_LOG_DIR)
        self.hearing = hearing.Hearing(recognizer.Pocketsphinx(), engine=lambda: settings.load()["stt_engine"],
                                       slots=self._slots)

    def _slots(self) -> dict[str, list[str]]:
        """What the grammar is filled with: the statuses, the newest tickets' numbers
        and the repositories under the working directory."""
        with self._pool.connection() as conn:
            ids = [r[0] for r in conn.execute("SELECT id FROM tickets ORDER BY id DESC LIMIT ?", (GRAMMAR_TICKETS,))]
        return {"status": list(intents.SPOKEN_STATUS.values()), "target": list(intents.SPOKEN_TARGET.values()),
                "ticket": [numbers.to_words(i) for i in ids if i < numbers.LIMIT],
                "repo": [intents.spoken_repo(n) for n in agent.Reach.current().repos]}

    def think(self, kind: str, text: str) -> agent.Reply:
        try:
            with self._pool.connection() as conn:
                return agent.choose(conn, text) if kind == "choice" else agent.respond(conn, text)
        except sqlite3.OperationalError as e:
            raise programs.Failed(f"the database is busy or unavailable ({e}) — try again") from None


def _still(allowed: Callable[[], bool]) -> bool:
    """A check that cannot be made (the database busy) gives the socket the benefit of the doubt."""
    try:
        return allowed()
    except (sqlite3.Error, OSError):
        return True


def _protocols(headers) -> list[str]:
    return [p.strip() for value in headers.get_all("Sec-WebSocket-Protocol") or [] for p in value.split(",")
            if p.strip()]


def _upgrade_problem(headers) -> tuple[int, str, dict] | None:
    if headers.get("Upgrade", "").strip().lower() != "websocket" or \
            "upgrade" not in [t.strip().lower() for t in headers.get("Connection", "").split(",")]:
        return 426, "this is the voice WebSocket — open it as a WebSocket", {"Upgrade": "websocket"}
    if headers.get("Sec-WebSocket-Version", "").strip() != "13":
        return 426, "only WebSocket version 13 is spoken here", {"Sec-WebSocket-Version": "13"}
    if not frames.valid_key(headers.get("Sec-WebSocket-Key", "").strip()):
        return 400, "Sec-WebSocket-Key must be 16 bytes in base64", {}
    return None


def serve(handler, ctx) -> None:
    """Takes the handler's connection over for the life of the socket."""
    problem = _upgrade_problem(handler.headers)
    if problem:
        status, detail, headers = problem
        handler.close_connection = True
        handler.send_answer(error(status, detail, headers))
        return
    offered = _protocols(handler.headers)
    token = next((p[len(TOKEN_PREFIX):] for p in offered if p.startswith(TOKEN_PREFIX)), "")
    # Short of descriptors or database connections, a new socket is turned away
    # cleanly, before it starts a conversation it could not finish.
    try:
        with ctx.pool.connection() as conn:
            identity, busy = ctx.auth.identify(conn, token), None
    except (sqlite3.Error, OSError) as e:
        identity, busy = None, str(e)
    handler.send_response_only(101)
    handler.send_header("Upgrade", "websocket")
    handler.send_header("Connection", "Upgrade")
    handler.send_header("Sec-WebSocket-Accept", frames.accept_key(handler.headers["Sec-WebSocket-Key"].strip()))
    if PROTOCOL in offered:
        handler.send_header("Sec-WebSocket-Protocol", PROTOCOL)
    handler.end_headers()
    # Set only now: before the headers went out, it would have added "Connection: close".
    handler.close_connection = True
    handler.connection.settimeout(None)
    # Messages go out one small frame at a time ("thinking", then the reply); waiting to
    # batch them would hold each behind the peer's delayed acknowledgement.
    handler.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    voice = ctx.voice
    conn = Connection(handler.connection, voice.hub.clock)
    voice.hub.add(conn)
    session = None
    try:
        if busy:
            print(f"api: voice socket turned away: {busy}", file=sys.stderr, flush=True)
            conn.close(*messages.BUSY)
        elif identity is None:
            # A browser cannot read the status of a refused handshake, but it can read a close code.
            conn.close(*messages.REJECTED)
        else:
            conn.allowed = _allowed(ctx, token)
            session = _session(ctx, conn, identity, token, conn.allowed)
        _read(handler.rfile.read, conn, session)
    finally:
        if session is not None:
            session.close()
        voice.hub.remove(conn)
        conn.done.set()


def _allowed(ctx, token: str) -> Callable[[], bool]:
    def allowed() -> bool:
        with ctx.pool.connection() as c:
            return ctx.auth.identify(c, token) is not None
    return allowed


def _session(ctx, conn: Connection, identity, token: str, allowed: Callable[[], bool]) -> Session:
    voice = ctx.voice

    def fail(e: BaseException) -> None:
        trace = "".join(traceback.format_exception(e))
        print(f"api: voice session failed:\n{trace}", file=sys.stderr, flush=True)
        conn.close(*messages.FAILED)

    return Session(send=conn.send_json, hearing=voice.hearing, think=voice.think,
                   debug=lambda entry: voice.log.append(entry, identity, token), allowed=allowed,
                   reject=lambda: conn.close(*messages.REVOKED), fail=fail)


def _read(read: Callable[[int], bytes], conn: Connection, session: Session | None) -> None:
    assembler = frames.Assembler(MAX_FRAME)
    try:
        while (frame := frames.read_frame(read, MAX_FRAME)) is not None:
            conn.heard()
            message = assembler.add(frame)
            if message is None:
                continue
            if message.opcode == frames.PING:
                conn.send(frames.PONG, message.data)
            elif message.opcode == frames.CLOSE:
                code, _ = frames.parse_close(message.data)
                conn.close(frames.NORMAL if code is None else code)
                return
            elif conn.close_sent or session is None or message.opcode == frames.PONG:
                continue
            elif message.opcode == frames.TEXT:
                session.text(message.text)
            else:
                session.audio(message.data)
    except ProtocolError as e:
        conn.close(e.code, e.reason)
        _drain(conn, read)
    except EOFError:
        return
    except OSError:
        return
    except Exception as e:
        print(f"api: voice socket failed:\n{''.join(traceback.format_exception(e))}", file=sys.stderr, flush=True)
        conn.close(*messages.FAILED)
        _drain(conn, read)


def _drain(conn: Connection, read: Callable[[int], bytes]) -> None:
    """Reads what the peer still sends after a failed frame, so that closing the
    socket does not reset the connection before the close frame is read."""
    try:
        conn.sock.shutdown(socket.SHUT_WR)
        left = DRAIN_BYTES
        while left > 0 and (chunk := read(min(65536, left))):
            left -= len(chunk)
    except OSError:
        pass
