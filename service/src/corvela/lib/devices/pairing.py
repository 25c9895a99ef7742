"""One-time pairing codes: 50 random bits in ten characters, valid for a few
minutes, good for one redemption, stored only as digests. Failed redemptions are
limited per client so that codes cannot be guessed."""

import secrets
import sqlite3
import threading
import urllib.parse
from collections.abc import Callable

from corvela.lib import clock, config, network, settings, tokens
from corvela.lib.devices import registry
from corvela.lib.failure import TOO_MANY, Failure, invalid

ALPHABET = "0123456789ABCDEFGHJKMNPQRSTVWXYZ"
CODE_LENGTH = 10
MAX_FAILURES = 5
FAILURE_WINDOW_S = 300.0
MAX_NAME = 80


def normalise(code: str) -> str:
    """Accepts what a person may type: any case, blanks and dashes, O for 0, I or L for 1."""
    cleaned = "".join(code.split()).replace("-", "").upper()
    return cleaned.translate(str.maketrans({"O": "0", "I": "1", "L": "1"}))


def start(conn: sqlite3.Connection, now: float, ttl: float | None = None) -> dict:
    code = "".join(secrets.choice(ALPHABET) for _ in range(CODE_LENGTH))
    expires = now + (config.PAIR_CODE_TTL if ttl is None else ttl)
    conn.execute("DELETE FROM pair_codes WHERE expires_at < ?", (now - 86400,))
    conn.execute("INSERT INTO pair_codes (code_hash, created_at, expires_at) VALUES (?, ?, ?)",
                 (tokens.digest(code), clock.stamp(now), expires))
    public_url = network.public_url(settings.load()["lan_address"])
    offer = {"code": code, "expires_at": clock.stamp(expires), "public_url": public_url}
    if public_url:
        offer["pair_url"] = f"{public_url}/pair?code={urllib.parse.quote(code, safe='')}"
    return offer


def redeem(conn: sqlite3.Connection, code: str, name: str, now: float) -> dict | Failure:
    """Uses the code up and creates a device; the caller holds the write lock."""
    row = conn.execute("SELECT * FROM pair_codes WHERE code_hash = ?", (tokens.digest(normalise(code)),)).fetchone()
    if row is None:
        return invalid("that pairing code is not valid — show a new code on the desktop's Setup page")
    if row["used_at"] is not None:
        return invalid("that pairing code was already used — show a new code on the desktop's Setup page")
    if row["expires_at"] <= now:
        return invalid("that pairing code has expired — show a new code on the desktop's Setup page")
    conn.execute("UPDATE pair_codes SET used_at = ? WHERE code_hash = ?", (clock.stamp(now), row["code_hash"]))
    token = tokens.new_token()
    device = registry.add_device(conn, name.strip()[:MAX_NAME], token)
    return {"device_token": token, "device": device}


class RateLimit:
    """Failed attempts per client within a sliding window, kept in memory."""

    def __init__(self, now: Callable[[], float] = clock.now, limit: int = MAX_FAILURES,
                 window: float = FAILURE_WINDOW_S):
        self._now, self._limit, self._window = now, limit, window
        self._failures: dict[str, list[float]] = {}
        self._lock = threading.Lock()

    def _recent(self, client: str) -> list[float]:
        cutoff = self._now() - self._window
        recent = [t for t in self._failures.get(client, []) if t > cutoff]
        if recent:
            self._failures[client] = recent
        else:
            self._failures.pop(client, None)
        return recent

    def check(self, client: str) -> Failure | None:
        with self._lock:
            recent = self._recent(client)
            if len(recent) < self._limit:
                return None
            wait = max(1, int(recent[0] + self._window - self._now() + 0.999))
        return Failure(TOO_MANY, f"too many failed pairing attempts from this device — try again in {wait} s")

    def failed(self, client: str) -> None:
        with self._lock:
            self._recent(client)
            self._failures.setdefault(client, []).append(self._now())
