"""The WebSocket wire format: the opening handshake's accept key, frames in both
directions, and the reassembly of fragmented messages with their limits."""

import base64
import codecs
import hashlib
import os
import struct
from collections.abc import Callable
from dataclasses import dataclass

GUID = b"258EAFA5-E914-47DA-95CA-C5AB0DC85B11"

CONTINUATION, TEXT, BINARY, CLOSE, PING, PONG = 0x0, 0x1, 0x2, 0x8, 0x9, 0xA
CONTROL = (CLOSE, PING, PONG)
DATA = (TEXT, BINARY)

NORMAL, GOING_AWAY, PROTOCOL_ERROR, UNSUPPORTED = 1000, 1001, 1002, 1003
BAD_DATA, POLICY, TOO_BIG, INTERNAL, RESTART, TRY_AGAIN = 1007, 1008, 1009, 1011, 1012, 1013
# Codes an endpoint may put in a close frame (1005, 1006 and 1015 are only ever reported locally).
_SENDABLE = {1000, 1001, 1002, 1003, 1007, 1008, 1009, 1010, 1011, 1012, 1013, 1014}


class ProtocolError(Exception):
    """The peer broke the protocol; `code` is the close code to answer with."""

    def __init__(self, code: int, reason: str):
        super().__init__(reason)
        self.code = code
        self.reason = reason


@dataclass(frozen=True)
class Frame:
    fin: bool
    opcode: int
    payload: bytes


def accept_key(key: str) -> str:
    return base64.b64encode(hashlib.sha1(key.encode("ascii") + GUID).digest()).decode("ascii")


def valid_key(key: str) -> bool:
    """A client's Sec-WebSocket-Key: 16 random bytes in base64."""
    try:
        return len(base64.b64decode(key.encode("ascii"), validate=True)) == 16
    except (ValueError, UnicodeEncodeError):
        return False


def mask(payload: bytes, key: bytes) -> bytes:
    """XOR with the repeated 4-byte key; done on whole integers, since audio streams
    through here at tens of kilobytes a second per session."""
    if not payload:
        return payload
    repeated = (key * (len(payload) // 4 + 1))[:len(payload)]
    size = len(payload)
    return (int.from_bytes(payload, "little") ^ int.from_bytes(repeated, "little")).to_bytes(size, "little")


def encode(opcode: int, payload: bytes = b"", fin: bool = True, mask_key: bytes | None = None) -> bytes:
    """One frame; clients pass a mask key (`new_mask`), servers send unmasked frames."""
    head = bytes([(0x80 if fin else 0) | opcode])
    bit = 0x80 if mask_key is not None else 0
    size = len(payload)
    if size < 126:
        head += bytes([bit | size])
    elif size < 1 << 16:
        head += bytes([bit | 126]) + struct.pack("!H", size)
    else:
        head += bytes([bit | 127]) + struct.pack("!Q", size)
    if mask_key is None:
        return head + payload
    return head + mask_key + mask(payload, mask_key)


def new_mask() -> bytes:
    return os.urandom(4)


def close_payload(code: int, reason: str = "") -> bytes:
    # A close frame's payload is a control frame's: at most 125 bytes.
    return struct.pack("!H", code) + reason.encode("utf-8")[:123]


def parse_close(payload: bytes) -> tuple[int | None, str]:
    """(code, reason) of a received close frame; None when it carries no code."""
    if not payload:
        return None, ""
    if len(payload) == 1:
        raise ProtocolError(PROTOCOL_ERROR, "a close frame's code needs two bytes")
    code = struct.unpack("!H", payload[:2])[0]
    if code not in _SENDABLE and not 3000 <= code <= 4999:
        raise ProtocolError(PROTOCOL_ERROR, f"close code {code} is not one a peer may send")
    try:
        reason = payload[2:].decode("utf-8")
    except UnicodeDecodeError:
        raise ProtocolError(BAD_DATA, "the close reason is not UTF-8") from None
    return code, reason


def read_frame(read: Callable[[int], bytes], limit: int, masked: bool = True) -> Frame | None:
    """The next frame from `read` (which returns fewer bytes only at the end of the
    stream), None when the stream ends between frames. `masked`: frames must be
    masked (what a server requires of clients) or must not be (what a client requires)."""
    head = read(2)
    if not head:
        return None
    if len(head) < 2:
        raise EOFError("the connection ended inside a frame")
    first, second = head
    if first & 0x70:
        raise ProtocolError(PROTOCOL_ERROR, "reserved bits are set but no extension was agreed")
    fin, opcode = bool(first & 0x80), first & 0x0F
    if opcode not in DATA + CONTROL + (CONTINUATION,):
        raise ProtocolError(PROTOCOL_ERROR, f"unknown opcode {opcode:#x}")
    if bool(second & 0x80) != masked:
        raise ProtocolError(PROTOCOL_ERROR, "client frames must be masked" if masked else "server frames must not be masked")
    size = second & 0x7F
    if opcode in CONTROL and (size > 125 or not fin):
        raise ProtocolError(PROTOCOL_ERROR, "a control frame must be whole and at most 125 bytes")
    if size == 126:
        size = struct.unpack("!H", _exactly(read, 2))[0]
    elif size == 127:
        size = struct.unpack("!Q", _exactly(read, 8))[0]
        if size >> 63:
            raise ProtocolError(PROTOCOL_ERROR, "a frame length must not use the top bit")
    # Checked before reading the payload, so an announced giant is never buffered.
    if size > limit:
        raise ProtocolError(TOO_BIG, f"a frame of {size} bytes is over the {limit}-byte limit")
    key = _exactly(read, 4) if masked else None
    payload = _exactly(read, size)
    return Frame(fin, opcode, mask(payload, key) if key else payload)


def _exactly(read: Callable[[int], bytes], size: int) -> bytes:
    data = read(size) if size else b""
    if len(data) < size:
        raise EOFError("the connection ended inside a frame")
    return data


@dataclass(frozen=True)
class Message:
    """A whole data message (opcode TEXT with `text`, or BINARY with `data`) or a control frame."""
    opcode: int
    data: bytes = b""
    text: str = ""


class Assembler:
    """Joins fragments into messages, passes control frames through between them,
    and checks UTF-8 as text arrives, so a bad byte fails at once."""

    def __init__(self, limit: int):
        self.limit = limit
        self._opcode: int | None = None
        self._parts: list = []  # str pieces of a text message, bytes of a binary one
        self._size = 0
        self._decoder = None

    def add(self, frame: Frame) -> Message | None:
        """The message this frame completes, a control frame as a Message, or None."""
        if frame.opcode in CONTROL:
            return Message(frame.opcode, frame.payload)
        if frame.opcode == CONTINUATION:
            if self._opcode is None:
                raise ProtocolError(PROTOCOL_ERROR, "a continuation frame without a message to continue")
        else:
            if self._opcode is not None:
                raise ProtocolError(PROTOCOL_ERROR, "a new message began before the last one ended")
            self._opcode, self._parts, self._size = frame.opcode, [], 0
            self._decoder = codecs.getincrementaldecoder("utf-8")() if frame.opcode == TEXT else None
        self._size += len(frame.payload)
        if self._size > self.limit:
            raise ProtocolError(TOO_BIG, f"a message over the {self.limit}-byte limit")
        if self._decoder is not None:
            try:
                self._parts.append(self._decoder.decode(frame.payload, final=frame.fin))
            except UnicodeDecodeError:
                raise ProtocolError(BAD_DATA, "a text message that is not UTF-8") from None
        else:
            self._parts.append(frame.payload)
        if not frame.fin:
            return None
        opcode, parts = self._opcode, self._parts
        self._opcode, self._parts, self._size, self._decoder = None, [], 0, None
        if opcode == TEXT:
            return Message(TEXT, text="".join(parts))
        return Message(BINARY, b"".join(parts))
