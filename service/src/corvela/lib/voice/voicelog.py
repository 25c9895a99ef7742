"""The board's voice log, forwarded over the voice socket: one JSON object a line in
voice.log, which is rotated to voice.log.1 so that it stays bounded."""

import json
import os
import threading

from corvela.lib import clock

MAX_BYTES = 4 * 1024 * 1024
MAX_LINE = 16 * 1024
MAX_TEXT = 1000
FILE_NAMES = ("voice.log", "voice.log.1")


class VoiceLog:
    def __init__(self, directory: str, max_bytes: int = MAX_BYTES):
        self.path = os.path.join(directory, FILE_NAMES[0])
        self.rotated = os.path.join(directory, FILE_NAMES[1])
        self.max_bytes = max_bytes
        self._lock = threading.Lock()

    def append(self, entry: dict, device, secret: str = "") -> None:
        """Writes one entry as the board made it, with the device it came from. The
        device's token never reaches the file, even when an entry quotes it."""
        line = _line(entry, device)
        for form in {secret, json.dumps(secret)[1:-1]} - {""}:
            line = line.replace(form, "[token]")
        data = (line + "\n").encode("utf-8")
        with self._lock:
            os.makedirs(os.path.dirname(self.path), exist_ok=True)
            try:
                size = os.path.getsize(self.path)
            except OSError:
                size = 0
            if size and size + len(data) > self.max_bytes:
                os.replace(self.path, self.rotated)
            fd = os.open(self.path, os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o600)
            try:
                os.write(fd, data)
            finally:
                os.close(fd)


def _text(value) -> str:
    return value[:MAX_TEXT] if isinstance(value, str) else ""


def _line(entry: dict, device) -> str:
    at = entry.get("at")
    shaped = {"logged_at": clock.stamp(), "device": device,
              "at": at if isinstance(at, (int, float)) and not isinstance(at, bool) else None,
              "source": _text(entry.get("source")), "message": _text(entry.get("message"))}
    if isinstance(entry.get("data"), dict):
        shaped["data"] = entry["data"]
    line = json.dumps(shaped, ensure_ascii=False, separators=(",", ":"))
    if len(line) > MAX_LINE:
        shaped["data"] = {"dropped": f"{len(line)} characters were too many for one line"}
        line = json.dumps(shaped, ensure_ascii=False, separators=(",", ":"))
    return line
