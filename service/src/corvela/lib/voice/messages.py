"""The voice socket's messages, both ways: every JSON message and close the service
sends the board is built here, and every control message the board may send is
read and checked here, so what the two sides say to each other is in one place."""

from dataclasses import dataclass
from typing import NamedTuple

from corvela.lib import payload
from corvela.lib.failure import Failure, invalid
from corvela.lib.voice import frames, wav

MAX_TEXT = 5000

# What the service is doing with the turn; "listening" ends every turn.
WARMING_UP, TRANSCRIBING, THINKING, LISTENING = "warming_up", "transcribing", "thinking", "listening"
STATES = (WARMING_UP, TRANSCRIBING, THINKING, LISTENING)

# The control messages' types.
START, END_OF_TURN, CANCEL, SAY, CHOICE, DEBUG = "start", "end_of_turn", "cancel", "say", "choice", "debug"


# From the service. Each builder refuses what the board could not read, so a
# mistake on this side fails here rather than as a message the board drops.

def _string(name: str, value) -> None:
    if not isinstance(value, str):
        raise TypeError(f"{name} must be a string, got {value!r}")


def state(state: str) -> dict:
    if state not in STATES:
        raise ValueError(f"{state!r} is not a state the board knows")
    return {"type": "state", "state": state}


def transcript(text: str, audio_bytes: int) -> dict:
    """What was heard, with how much audio the turn held, so that a client can tell none of it was lost."""
    _string("text", text)
    if isinstance(audio_bytes, bool) or not isinstance(audio_bytes, int) or audio_bytes < 0:
        raise TypeError(f"audio_bytes must be a whole number of bytes, got {audio_bytes!r}")
    return {"type": "transcript", "text": text, "audio_bytes": audio_bytes}


def choices(options: list[str]) -> dict:
    """Sent before the reply that asks for one of them."""
    if not isinstance(options, (list, tuple)):
        raise TypeError(f"options must be a list of strings, got {options!r}")
    for n, option in enumerate(options, 1):
        _string(f"option {n}", option)
    return {"type": "choices", "options": list(options)}


def reply(text: str) -> dict:
    _string("text", text)
    return {"type": "reply", "text": text}


def error(message: str) -> dict:
    _string("message", message)
    return {"type": "error", "message": message}


class Closing(NamedTuple):
    code: int
    reason: str


REJECTED = Closing(frames.POLICY, "the token was rejected")
REVOKED = Closing(frames.POLICY, "the token was revoked")
BUSY = Closing(frames.TRY_AGAIN, "corvela is busy — try again later")
FAILED = Closing(frames.INTERNAL, "corvela failed on its side")
RESTARTING = Closing(frames.RESTART, "corvela is restarting")


# From the board.

@dataclass(frozen=True)
class Control:
    kind: str
    # "say" and "choice": the text, without the blanks around it.
    text: str = ""
    # "start": the microphone's rate; None keeps the rate (the board has no microphone).
    sample_rate: int | None = None
    # "debug": the board's log entry as it came.
    entry: dict | None = None


def parse(raw: str | bytes) -> Control | Failure | None:
    """The control message in `raw`; a Failure whose detail the board is told; None
    for a type this service does not know (a newer board's), which is ignored."""
    message = payload.parse(raw)
    if not isinstance(message, dict):
        problem = message.detail if isinstance(message, Failure) else "it is not an object"
        return invalid(f"a control message must be a JSON object with a type: {problem}")
    kind = message.get("type")
    if kind == START:
        return _start(message)
    if kind in (END_OF_TURN, CANCEL):
        return Control(kind)
    if kind in (SAY, CHOICE):
        text = message.get("text")
        if not isinstance(text, str) or not text.strip():
            return invalid(f"\"{kind}\" needs a non-empty text")
        if len(text) > MAX_TEXT:
            return invalid(f"a message is limited to {MAX_TEXT} characters")
        return Control(kind, text=text.strip())
    if kind == DEBUG:
        return Control(kind, entry=message)
    return None


def _start(message: dict) -> Control | Failure:
    if "sample_rate" not in message:
        return Control(START)
    rate = message["sample_rate"]
    if isinstance(rate, bool) or not isinstance(rate, (int, float)) or rate != int(rate) \
            or not wav.MIN_RATE <= rate <= wav.MAX_RATE:
        return invalid(f"sample_rate must be {wav.MIN_RATE}–{wav.MAX_RATE} Hz")
    return Control(START, sample_rate=int(rate))
