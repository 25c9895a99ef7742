"""A small WebSocket client over a plain socket, for the voice socket's tests and
benchmark: it can also send what a browser never would (unmasked or oversize
frames, bad UTF-8), to see the service refuse it."""

import base64
import json
import os
import socket

from corvela.lib.voice import frames

PATH = "/api/voice/ws"


class Client:
    def __init__(self, port: int, token: str | None, protocols: list[str] | None = None, timeout: float = 20.0,
                 headers: dict[str, str] | None = None, query: str = ""):
        offered = protocols if protocols is not None else ["corvela.v1"] + ([f"corvela.token.{token}"] if token else [])
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=timeout)
        self.key = base64.b64encode(os.urandom(16)).decode()
        lines = [f"GET {PATH}{query} HTTP/1.1", f"Host: 127.0.0.1:{port}", "Upgrade: websocket", "Connection: Upgrade",
                 f"Sec-WebSocket-Key: {self.key}", "Sec-WebSocket-Version: 13", "Origin: http://127.0.0.1"]
        if offered:
            lines.append("Sec-WebSocket-Protocol: " + ", ".join(offered))
        lines = [line for line in lines if line.split(":", 1)[0] not in (headers or {})]
        lines += [f"{k}: {v}" for k, v in (headers or {}).items()]
        self.sock.sendall(("\r\n".join(lines) + "\r\n\r\n").encode())
        self._buffer = b""
        while b"\r\n\r\n" not in self._buffer:
            chunk = self.sock.recv(4096)
            if not chunk:
                raise ConnectionError("the server closed the connection during the handshake")
            self._buffer += chunk
        head, self._buffer = self._buffer.split(b"\r\n\r\n", 1)
        status_line, *header_lines = head.decode("latin-1").split("\r\n")
        self.status = int(status_line.split()[1])
        self.headers = {k.strip().lower(): v.strip() for k, v in (l.split(":", 1) for l in header_lines)}
        self.closed_with: int | None = None
        self._close_sent = False

    def refusal(self) -> dict:
        """The JSON body of a refused handshake."""
        return json.loads(self._read(int(self.headers["content-length"])))

    def _read(self, size: int) -> bytes:
        while len(self._buffer) < size:
            chunk = self.sock.recv(65536)
            if not chunk:
                break
            self._buffer += chunk
        data, self._buffer = self._buffer[:size], self._buffer[size:]
        return data

    def send_frame(self, opcode: int, payload: bytes = b"", fin: bool = True, masked: bool = True) -> None:
        self.sock.sendall(frames.encode(opcode, payload, fin, frames.new_mask() if masked else None))

    def send_json(self, message: dict) -> None:
        self.send_frame(frames.TEXT, json.dumps(message).encode())

    def send_audio(self, pcm: bytes, frame_bytes: int = 2048) -> None:
        for start in range(0, len(pcm), frame_bytes):
            self.send_frame(frames.BINARY, pcm[start:start + frame_bytes])

    def frame(self) -> frames.Frame | None:
        return frames.read_frame(self._read, 64 * 1024 * 1024, masked=False)

    def message(self) -> dict | None:
        """The next JSON message; pings are answered and None means the server closed
        (its code is in closed_with, and the close is answered)."""
        while True:
            frame = self.frame()
            if frame is None:
                return None
            if frame.opcode == frames.PING:
                self.send_frame(frames.PONG, frame.payload)
            elif frame.opcode == frames.CLOSE:
                self.closed_with = frames.parse_close(frame.payload)[0]
                if not self._close_sent:
                    self._close_sent = True
                    self.send_frame(frames.CLOSE, frame.payload[:2])
                return None
            elif frame.opcode == frames.TEXT:
                return json.loads(frame.payload)

    def until(self, kind: str, state: str | None = None) -> list[dict]:
        """Messages up to and including the first of that type (and state)."""
        seen = []
        while (message := self.message()) is not None:
            seen.append(message)
            if message.get("type") == kind and (state is None or message.get("state") == state):
                return seen
        raise AssertionError(f"closed ({self.closed_with}) before a {kind} {state or ''}: {seen}")

    def close_code(self) -> int | None:
        """Reads on to the server's close and answers with its code."""
        while self.message() is not None:
            pass
        return self.closed_with

    def close(self) -> None:
        try:
            if not self._close_sent:
                self._close_sent = True
                self.send_frame(frames.CLOSE, frames.close_payload(frames.NORMAL))
            self.close_code()
        except OSError:
            pass
        finally:
            self.sock.close()
