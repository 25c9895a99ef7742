"""/api/voice: the stored conversation, one-shot transcription of a recording and
synthesis of a reply. The socket itself is in voice_socket."""

from corvela.lib import settings
from corvela.lib.failure import BAD_REQUEST, TOO_LARGE, Failure, invalid
from corvela.lib.voice import history, programs, synthesizer, wav
from corvela.services.api import voice_socket
from corvela.services.api.http import Answer, Request, Route, error

UNAVAILABLE, UPSTREAM = 503, 502
MAX_RECORDING = 25 * 1024 * 1024
WAV_TYPES = ("audio/wav", "audio/x-wav", "audio/wave", "audio/vnd.wave")


# SQLite's largest integer; a larger number cannot be bound into a query.
MAX_WHOLE = 2**63 - 1


def _whole(query: dict[str, str], name: str) -> int | None | Failure:
    raw = query.get(name)
    if raw is None:
        return None
    # The length is checked first: Python refuses to convert thousands of digits at all.
    if not (raw.isascii() and raw.isdigit()) or len(raw) > len(str(MAX_WHOLE)) or not 1 <= int(raw) <= MAX_WHOLE:
        return Failure(BAD_REQUEST, f"{name} must be a whole number from 1 to {MAX_WHOLE}, got {raw!r}")
    return int(raw)


def get_history(ctx, req: Request, conn):
    before, limit = _whole(req.query, "before"), _whole(req.query, "limit")
    for value in (before, limit):
        if isinstance(value, Failure):
            return value
    return history.page(conn, before, min(limit or history.DEFAULT_LIMIT, history.MAX_LIMIT))


def clear_history(ctx, req: Request, conn):
    history.clear(conn)
    return {"cleared": True}


def transcribe(ctx, req: Request, conn):
    kind = req.headers.get("content-type", "").split(";", 1)[0].strip().lower()
    if kind not in WAV_TYPES:
        return error(415, f"send the recording as a WAV file with content-type audio/wav (got {kind or 'none'})")
    try:
        audio = wav.read(req.body)
    except wav.WavError as e:
        return error(e.status, e.detail)
    try:
        return {"text": ctx.voice.hearing.dictation(wav.mono(audio), audio.rate)}
    except programs.Missing as e:
        return error(UNAVAILABLE, str(e))
    except programs.Failed as e:
        return error(UPSTREAM, str(e))


def speak(ctx, req: Request, conn):
    data = req.json_object()
    if isinstance(data, Failure):
        return data
    text = data.get("text")
    if not isinstance(text, str) or not text.strip():
        return invalid("send {\"text\": ...} with the text to speak")
    if len(text) > synthesizer.MAX_CHARS:
        return Failure(TOO_LARGE, f"a text to speak is limited to {synthesizer.MAX_CHARS} characters")
    problem = synthesizer.missing()
    if problem:
        return error(UNAVAILABLE, problem)
    try:
        return Answer(200, synthesizer.speak(text, settings.load()["piper_voice"]), "audio/wav")
    except programs.Missing as e:
        return error(UNAVAILABLE, str(e))
    except programs.Failed as e:
        return error(UPSTREAM, str(e))


ROUTES = [
    Route("GET", r"/api/voice/history", get_history),
    Route("DELETE", r"/api/voice/history", clear_history),
    Route("POST", r"/api/voice/transcribe", transcribe, body_limit=MAX_RECORDING),
    Route("POST", r"/api/voice/speak", speak),
    Route("GET", voice_socket.PATH, voice_socket.serve, websocket=True),
]
