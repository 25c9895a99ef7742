"""An agent's event stream, one JSON object a line, made readable: the bytes are
cut into lines of any length (one past the limit is skipped and said so, never
held whole), each line read as an event, and what is not an event logged as it
is. A reading keeps what the run's record needs: the session, the turns and
whether the agent said it failed."""

import json

MAX_LINE = 32 * 1024 * 1024
SHORT = 160


class Oversized:
    def __init__(self, size: int):
        self.size = size


class Lines:
    """Complete lines out of chunks of output, without their line ends."""

    def __init__(self, limit: int = MAX_LINE):
        self._limit = limit
        self._buffer = bytearray()
        self._skipped = 0

    def feed(self, chunk: bytes) -> list:
        lines = []
        start = 0
        while True:
            end = chunk.find(b"\n", start)
            if end < 0:
                break
            lines.append(self._close(chunk[start:end]))
            start = end + 1
        rest = chunk[start:]
        if self._skipped:
            self._skipped += len(rest)
        elif len(self._buffer) + len(rest) > self._limit:
            self._skipped = len(self._buffer) + len(rest)
            self._buffer.clear()
        else:
            self._buffer += rest
        return lines

    def _close(self, tail: bytes):
        if self._skipped:
            size, self._skipped = self._skipped + len(tail), 0
            return Oversized(size)
        if len(self._buffer) + len(tail) > self._limit:
            size = len(self._buffer) + len(tail)
            self._buffer.clear()
            return Oversized(size)
        line = bytes(self._buffer + tail)
        self._buffer.clear()
        return line

    def end(self):
        """What came after the last line end: a line cut off when the agent stopped."""
        if not self._buffer and not self._skipped:
            return None
        return self._close(b"")


def short(text, limit: int = SHORT) -> str:
    """One line of at most `limit` characters, with how much was left out."""
    text = str(text).strip()
    first, _, rest = text.partition("\n")
    first = first.strip()
    more = rest.count("\n") + 1 if rest.strip() else 0
    if len(first) > limit:
        first = first[:limit].rstrip() + "…"
    elif more:
        first += " …"
    return first + (f" (+{more} line{'s' if more > 1 else ''})" if more else "")


def compact(value) -> str:
    return json.dumps(value, ensure_ascii=False, separators=(",", ":"))


class Reading:
    """What a run's events said; subclasses read one agent's events."""

    # True when a resumed session turned out to be gone, which the worker answers with a fresh one.
    session_missing = False

    def __init__(self):
        self.session_id: str | None = None
        self.num_turns: int | None = None
        self.failure: str | None = None
        self.finished = False

    def event(self, event: dict) -> list[str]:
        raise NotImplementedError

    def line(self, line) -> list[str]:
        """The log lines for one line of output."""
        if isinstance(line, Oversized):
            return [f"[stream] an event of {line.size} bytes was too long to read and was skipped"]
        try:
            event = json.loads(line)
        except (ValueError, RecursionError):
            event = None
        if not isinstance(event, dict):
            text = line.decode("utf-8", "replace")
            return [f"[output] {short(text, 400)}"] if text.strip() else []
        return self.event(event)

    def cut_off(self, line) -> list[str]:
        """The log lines for output the agent stopped in the middle of."""
        if isinstance(line, Oversized):
            return [f"[stream] the output ended in the middle of an event of {line.size} bytes"]
        try:
            event = json.loads(line)
        except (ValueError, RecursionError):
            return [f"[stream] the output ended in the middle of an event ({len(line)} bytes)"]
        return self.event(event) if isinstance(event, dict) else self.line(line)

    def verdict(self, exit_code: int) -> str | None:
        """What the agent's events say went wrong (its own message, or a stream that
        ended without a result); None when they say nothing is wrong, which an exit
        code other than 0 still fails."""
        if self.failure:
            return self.failure
        if exit_code == 0 and not self.finished:
            return "the agent ended without reporting a result"
        return None
