"""Device tokens: the local one (written here, read by store.local_token) and
those of paired devices, stored only as digests; revoking and removing devices."""

import hmac
import os
import sqlite3
import threading

from corvela.lib import clock, config, files, tokens
from corvela.lib.devices.store import local_token
from corvela.lib.failure import Failure, conflict, not_found

LOCAL = "local"
_SEEN_EVERY_S = 60.0


def ensure_local_token(adopt: str = "") -> str:
    """Writes `adopt` (CORVELA_AUTH_TOKEN) as the local token when given, otherwise
    keeps the stored one or creates one. Mode 0600: the file is a credential."""
    current = local_token()
    wanted = adopt or current or tokens.new_token()
    if wanted != current:
        files.write_atomic(config.LOCAL_TOKEN_PATH, (wanted + "\n").encode())
    return wanted


class Authenticator:
    """Answers who a bearer token belongs to: LOCAL, a device id, or None."""

    def __init__(self):
        self._lock = threading.Lock()
        self._local: tuple[tuple[int, int], str] | None = None
        self._seen: dict[int, float] = {}

    def _current_local(self) -> str:
        try:
            st = os.stat(config.LOCAL_TOKEN_PATH)
        except OSError:
            return ""
        key = (st.st_mtime_ns, st.st_size)
        with self._lock:
            if self._local is None or self._local[0] != key:
                self._local = (key, local_token())
            return self._local[1]

    def identify(self, conn: sqlite3.Connection, token: str) -> str | int | None:
        if not token:
            return None
        local = self._current_local()
        if local and hmac.compare_digest(local.encode(), token.encode()):
            return LOCAL
        wanted = tokens.digest(token)
        row = conn.execute("SELECT id, token_hash, revoked_at FROM devices WHERE token_hash = ?", (wanted,)).fetchone()
        if row is None or row["revoked_at"] is not None or not hmac.compare_digest(row["token_hash"], wanted):
            return None
        self._mark_seen(conn, row["id"])
        return row["id"]

    def _mark_seen(self, conn: sqlite3.Connection, device_id: int) -> None:
        # A write per request would serialise every phone request on the write
        # lock; a minute's precision is all "last seen" needs.
        now = clock.now()
        with self._lock:
            if now - self._seen.get(device_id, 0.0) < _SEEN_EVERY_S:
                return
            self._seen[device_id] = now
        conn.execute("UPDATE devices SET last_seen_at = ? WHERE id = ?", (clock.plain(now), device_id))


def _device(row: sqlite3.Row) -> dict:
    return {"id": row["id"], "name": row["name"], "created_at": row["created_at"],
            "revoked_at": row["revoked_at"], "last_seen_at": row["last_seen_at"]}


def list_devices(conn: sqlite3.Connection) -> list[dict]:
    return [_device(r) for r in conn.execute("SELECT * FROM devices ORDER BY id")]


def add_device(conn: sqlite3.Connection, name: str, token: str) -> dict:
    cur = conn.execute("INSERT INTO devices (name, token_hash, created_at) VALUES (?, ?, ?)",
                       (name, tokens.digest(token), clock.stamp()))
    device_id = cur.lastrowid
    if not name:
        conn.execute("UPDATE devices SET name = ? WHERE id = ?", (f"device {device_id}", device_id))
    return _device(conn.execute("SELECT * FROM devices WHERE id = ?", (device_id,)).fetchone())


def revoke(conn: sqlite3.Connection, device_id: int) -> dict | Failure:
    row = conn.execute("SELECT * FROM devices WHERE id = ?", (device_id,)).fetchone()
    if row is None:
        return not_found(f"there is no device {device_id}")
    if row["revoked_at"] is None:
        conn.execute("UPDATE devices SET revoked_at = ? WHERE id = ?", (clock.stamp(), device_id))
    return _device(conn.execute("SELECT * FROM devices WHERE id = ?", (device_id,)).fetchone())


def dismiss(conn: sqlite3.Connection, device_id: int) -> list[dict] | Failure:
    row = conn.execute("SELECT * FROM devices WHERE id = ?", (device_id,)).fetchone()
    if row is None:
        return not_found(f"there is no device {device_id}")
    if row["revoked_at"] is None:
        return conflict(f"{row['name']} is still active — revoke it before removing it from the list")
    conn.execute("DELETE FROM devices WHERE id = ?", (device_id,))
    return list_devices(conn)
