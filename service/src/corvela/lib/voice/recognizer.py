"""Speech to text: the local recogniser (Debian's pocketsphinx with its US English
model, run per turn on a 16 kHz WAV) and the hosted transcription API."""

import ipaddress
import json
import os
import shutil
import tempfile
import threading
import urllib.error
import urllib.parse
import urllib.request
import uuid

from corvela.lib.voice import grammar as grammars
from corvela.lib.voice import programs, wav
from corvela.lib.voice.programs import Failed

RATE = 16000
MODEL_DIR = "/usr/share/pocketsphinx/model/en-us"
PROGRAM = "pocketsphinx_continuous"
MISSING = ("speech recognition is not installed on the machine running corvela — install the Debian packages "
           "pocketsphinx and pocketsphinx-en-us (scripts/setup does)")
TIMEOUT_S = 120.0

OPENAI_KEY = "CORVELA_OPENAI_API_KEY"
OPENAI_BASE = "CORVELA_OPENAI_BASE_URL"
OPENAI_DEFAULT_BASE = "https://api.openai.com/v1"
OPENAI_NO_KEY = (f"speech to text is set to the OpenAI API, but {OPENAI_KEY} is not set on the machine running "
                 "the API — set it there, or choose Local recognition in Settings")


def _model(name: str) -> str:
    return os.path.join(MODEL_DIR, name)


def local_missing() -> str | None:
    """Why the local recogniser cannot run, or None when it can."""
    if shutil.which(PROGRAM, path=os.environ.get("PATH")) is None:
        return MISSING
    if not all(os.path.exists(_model(n)) for n in ("en-us", "en-us.lm.bin", "cmudict-en-us.dict")):
        return MISSING
    return None


class Pocketsphinx:
    """The pronunciation dictionary is read once per process: every grammar is cut
    from it. Reading it is the "warming up" a first turn waits for."""

    def __init__(self, program: str = PROGRAM):
        self.program = program
        self._lock = threading.Lock()
        self._pronunciations: dict[str, list[str]] | None = None

    @property
    def warm(self) -> bool:
        return self._pronunciations is not None

    def pronunciations(self) -> dict[str, list[str]]:
        with self._lock:
            if self._pronunciations is None:
                try:
                    with open(_model("cmudict-en-us.dict"), encoding="utf-8", errors="replace") as f:
                        self._pronunciations = grammars.read_dictionary(f)
                except OSError:
                    raise programs.Missing(MISSING) from None
            return self._pronunciations

    def recognize(self, pcm: bytes, grammar: grammars.Grammar | None = None,
                  stop: threading.Event | None = None) -> str:
        """The words heard in 16 kHz mono PCM; with a grammar, only its sentences (or nothing)."""
        with tempfile.TemporaryDirectory(prefix="corvela-stt-") as tmp:
            audio = os.path.join(tmp, "turn.wav")
            with open(audio, "wb") as f:
                f.write(wav.encode(pcm, RATE))
            argv = [self.program, "-infile", audio, "-hmm", _model("en-us"), "-logfn", os.devnull]
            if grammar is None:
                argv += ["-lm", _model("en-us.lm.bin"), "-dict", _model("cmudict-en-us.dict")]
            else:
                for name, text in (("commands.gram", grammar.jsgf), ("commands.dict", grammar.dictionary)):
                    with open(os.path.join(tmp, name), "w", encoding="utf-8") as f:
                        f.write(text)
                argv += ["-jsgf", os.path.join(tmp, "commands.gram"), "-dict", os.path.join(tmp, "commands.dict")]
            out = programs.run(argv, TIMEOUT_S, stop, missing=MISSING)
        # Longer audio comes back as one line per stretch of speech.
        return " ".join(out.stdout.decode("utf-8", "replace").split())


def openai_base() -> str:
    """The transcription API's base URL. The key travels with every request, so it
    goes only over HTTPS, or over plain HTTP to this machine (a stand-in server)."""
    base = (os.environ.get(OPENAI_BASE, "").strip() or OPENAI_DEFAULT_BASE).rstrip("/")
    parts = urllib.parse.urlsplit(base)
    if parts.scheme == "https" and parts.hostname:
        return base
    if parts.scheme == "http" and parts.hostname and _loopback(parts.hostname):
        return base
    raise Failed(f"{OPENAI_BASE} must be an https:// address (or http:// on this machine), got {base!r}")


def _loopback(host: str) -> bool:
    if host == "localhost":
        return True
    try:
        return ipaddress.ip_address(host).is_loopback
    except ValueError:
        return False


def openai_transcribe(pcm: bytes, rate: int, timeout: float = 60.0) -> str:
    key = os.environ.get(OPENAI_KEY, "").strip()
    if not key:
        raise Failed(OPENAI_NO_KEY)
    boundary = uuid.uuid4().hex
    fields = [("model", b"whisper-1", None), ("response_format", b"json", None),
              ("file", wav.encode(pcm, rate), "turn.wav")]
    body = b""
    for name, value, filename in fields:
        body += f"--{boundary}\r\nContent-Disposition: form-data; name=\"{name}\"".encode()
        body += (f"; filename=\"{filename}\"\r\nContent-Type: audio/wav" if filename else "").encode()
        body += b"\r\n\r\n" + value + b"\r\n"
    body += f"--{boundary}--\r\n".encode()
    request = urllib.request.Request(openai_base() + "/audio/transcriptions", data=body, method="POST", headers={
        "Authorization": f"Bearer {key}", "Content-Type": f"multipart/form-data; boundary={boundary}"})
    try:
        with urllib.request.urlopen(request, timeout=timeout) as answer:
            data = json.loads(answer.read())
    except urllib.error.HTTPError as e:
        raise Failed(f"the OpenAI transcription API answered {e.code}: {_scrub(_detail(e), key)}") from None
    except (urllib.error.URLError, TimeoutError, OSError) as e:
        reason = getattr(e, "reason", e)
        raise Failed(f"could not reach the OpenAI transcription API: {_scrub(str(reason), key)}") from None
    except ValueError:
        raise Failed("the OpenAI transcription API answered something that is not JSON") from None
    text = data.get("text") if isinstance(data, dict) else None
    if not isinstance(text, str):
        raise Failed("the OpenAI transcription API answered without a text")
    return text.strip()


def _detail(error: urllib.error.HTTPError) -> str:
    try:
        data = json.loads(error.read())
        return str(data["error"]["message"])[:300]
    except (ValueError, KeyError, TypeError, OSError):
        return error.reason if isinstance(error.reason, str) else "no detail"


def _scrub(text: str, key: str) -> str:
    return text.replace(key, "[key]") if key else text
