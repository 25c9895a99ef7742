"""Targets that read bytes without a server: WebSocket frames and their
reassembly, the upgrade request's headers, JSON as the service takes it in,
WAV files, agents' event streams and the agents file."""

import http.client
import io
import json

from corvela.lib import payload
from corvela.lib.agents import agentsfile, claude, codex, stream
from corvela.lib.failure import Failure
from corvela.lib.voice import frames, wav
from corvela.services.api import voice_socket
from corvela.services.api.http import to_json

from fuzz.engine import Target

FRAME_LIMIT = 4096
MASK = b"\x37\xfa\x21\x3d"


def read_frames(data: bytes) -> None:
    """The first byte picks the side: a server reading masked client frames, or a
    client reading unmasked server frames. Each frame is also encoded again and
    must read back the same; each message and close frame must come out whole."""
    if not data:
        return
    masked = bool(data[0] & 1)
    read = io.BytesIO(data[1:]).read
    assembler = frames.Assembler(FRAME_LIMIT)
    try:
        while (frame := frames.read_frame(read, FRAME_LIMIT, masked)) is not None:
            encoded = frames.encode(frame.opcode, frame.payload, frame.fin, MASK if masked else None)
            assert frames.read_frame(io.BytesIO(encoded).read, FRAME_LIMIT, masked) == frame
            message = assembler.add(frame)
            if message is None:
                continue
            if message.opcode == frames.CLOSE:
                code, reason = frames.parse_close(message.data)
                if code is not None:
                    assert frames.parse_close(frames.close_payload(code, reason)) == (code, reason)
            elif message.opcode == frames.TEXT:
                assert len(message.text.encode("utf-8")) <= FRAME_LIMIT
            elif message.opcode == frames.BINARY:
                assert len(message.data) <= FRAME_LIMIT
    except (frames.ProtocolError, EOFError):
        pass


class _Handler:
    """What the voice socket's upgrade checks read of a request handler."""

    def __init__(self, headers):
        self.headers = headers


def handshake(data: bytes) -> None:
    """An upgrade request's header block, parsed as the HTTP server parses it, then
    the voice socket's checks, its protocol list and the accept key."""
    try:
        headers = http.client.parse_headers(io.BytesIO(data))
    except http.client.HTTPException:
        # Over-long lines and too many headers: the server answers those itself.
        return
    handler = _Handler(headers)
    problem = voice_socket._upgrade_problem(handler.headers)
    offered = voice_socket._protocols(handler.headers)
    assert all(p and p == p.strip() and "," not in p for p in offered)
    if problem is None:
        key = headers["Sec-WebSocket-Key"].strip()
        assert frames.valid_key(key)
        assert len(frames.accept_key(key)) == 28
    else:
        status, detail, _ = problem
        assert status in (400, 426) and detail


def parse_json(data: bytes) -> None:
    """What the service takes in as JSON, it can send back out and read again."""
    value = payload.parse(data)
    if isinstance(value, Failure):
        assert value.status in (400, 422) and value.detail
        return
    again = payload.parse(to_json(value))
    assert not isinstance(again, Failure), again
    assert json.dumps(again, sort_keys=True) == json.dumps(value, sort_keys=True)


def read_wav(data: bytes) -> None:
    """A WAV body as transcribe reads it, then what hearing does with it."""
    try:
        audio = wav.read(data)
    except wav.WavError as e:
        assert e.status in (wav.UNSUPPORTED_TYPE, wav.UNPROCESSABLE)
        return
    assert audio.channels in (1, 2) and wav.MIN_RATE <= audio.rate <= wav.MAX_RATE
    assert len(audio.pcm) % 2 == 0
    mono = wav.mono(audio)
    assert len(mono) == len(audio.pcm) // audio.channels // 2 * 2
    assert wav.read(wav.encode(mono, audio.rate)) == wav.Audio(audio.rate, 1, mono)
    pcm = wav.resample(mono, audio.rate, 16000)
    assert len(pcm) == 2 * int(len(mono) // 2 * 16000 / audio.rate)
    assert 0.0 <= wav.rms(pcm) <= 1.0


def _wav_seed_tokens() -> tuple[bytes, ...]:
    return (b"RIFF", b"WAVE", b"fmt ", b"data", b"LIST", b"\x10\x00\x00\x00", b"\x01\x00", b"\xfe\xff",
            b"\x80\x3e\x00\x00", b"\x44\xac\x00\x00", b"\x10\x00", b"\x00\x00\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71")


STREAM_LINE_LIMIT = 512


def read_agent_stream(data: bytes) -> None:
    """The first byte picks the agent and the size of the pieces the output comes in;
    the rest is its output, read to the end and then judged for every exit code."""
    if not data:
        return
    reading = claude.Reading("/work/tree") if data[0] & 1 else codex.Reading(resuming=bool(data[0] & 2))
    lines, piece, logged = stream.Lines(STREAM_LINE_LIMIT), 1 + (data[0] >> 2), []
    output = data[1:]
    for start in range(0, len(output), piece):
        for line in lines.feed(output[start:start + piece]):
            logged += reading.line(line)
    tail = lines.end()
    if tail is not None:
        logged += reading.cut_off(tail)
    assert all(isinstance(line, str) and "\n" not in line for line in logged), logged
    for code in (0, 1, -9):
        why = reading.verdict(code)
        assert why is None or (isinstance(why, str) and why), why
    assert reading.num_turns is None or type(reading.num_turns) is int


def read_agents_file(data: bytes) -> None:
    read = agentsfile.parse(data.decode("utf-8", "replace"), "/home/me/agents.toml")
    names = [a.name for a in read.agents]
    assert len(names) == len(set(names)), names
    for agent in read.agents:
        assert agent.command and all(isinstance(a, str) for a in agent.command)
        assert agent.models and agent.prompt in agentsfile.PROMPT_MODES


TARGETS = [
    Target("ws_frames", read_frames, max_len=2 * FRAME_LIMIT,
           tokens=(b"\x81", b"\x82", b"\x01", b"\x00", b"\x80", b"\x88", b"\x89", b"\x8a", b"\x7e", b"\x7f", b"\xfe",
                   b"\xff", b"\x03\xe8", b"\x0b\xb8", b"\x7e\x10\x00", b"\x7f\x00\x00\x00\x00\x00\x00\x10\x00")),
    Target("ws_handshake", handshake, max_len=2048,
           tokens=(b"Upgrade: websocket\r\n", b"Connection: keep-alive, Upgrade\r\n", b"Sec-WebSocket-Version: 13\r\n",
                   b"Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n", b"Sec-WebSocket-Protocol: ", b"corvela.v1",
                   b"corvela.token.", b",", b"\r\n", b"\r\n\r\n", b": ", b"=", b"\t", b"\xa0")),
    Target("json", parse_json, max_len=4096,
           tokens=(b"{", b"}", b"[", b"]", b'"', b":", b",", b"\\u", b"\\ud800", b"\\udc00", b"NaN", b"Infinity",
                   b"-Infinity", b"1e999", b"true", b"null", b"\\\\", b"\xed\xa0\x80", b"[" * 70, b"\x00")),
    Target("wav", read_wav, max_len=8192, tokens=_wav_seed_tokens()),
    Target("agent_stream", read_agent_stream, max_len=4096,
           tokens=(b"\n", b"{", b"}", b'"type":', b'"system"', b'"subtype":"init"', b'"session_id":"s"', b'"assistant"',
                   b'"user"', b'"result"', b'"is_error":true', b'"num_turns":', b'"message":{"content":[', b'"tool_use"',
                   b'"tool_result"', b'"text"', b'"input":{', b'"thread.started"', b'"thread_id":"t"',
                   b'"turn.completed"', b'"turn.failed"', b'"error"', b'"item.completed"', b'"item":{', b"null",
                   b'"permission_denials":[', b"\xff", b"[", b"]")),
    Target("agents_file", read_agents_file, max_len=2048,
           tokens=(b"[[agent]]\n", b"name = ", b"label = ", b"command = ", b"prompt = ", b"models = ", b"efforts = ",
                   b'"argument"', b'"stdin"', b'"claude"', b'"codex"', b'"demo"', b'["x", "{model}"]', b"[]", b"\n",
                   b"= 1", b"[agent]", b'"""', b"#")),
]
