"""The ticket list as the board polls it, every three seconds from every open page:
one serialised body, brought up to date row by row from the store's change log,
and an entity tag that moves exactly when the body's bytes do, so that an
unchanged list is answered 304 without a body.

The tag is a process-wide prefix and a generation number rather than a hash of
the body: hashing 10,000 summaries (about 4 MB) costs several milliseconds on
every change, while telling whether any changed row's bytes differ costs nothing
extra. The random prefix keeps a tag from an earlier API process from matching."""

import re
import secrets
import sqlite3
import threading

from corvela.lib.tickets import store

_TAGS = re.compile(r'\s*(?:W/)?("[^"]*")\s*(?:,|$)')


def none_match(header: str | None, tag: str) -> bool:
    """Whether an If-None-Match header names `tag` (or "*"): the client's copy is current.
    The comparison is the weak one the header calls for."""
    if header is None:
        return False
    if header.strip() == "*":
        return True
    return tag in (match.group(1) for match in _TAGS.finditer(header))


class TicketList:
    def __init__(self) -> None:
        self.lock = threading.Lock()
        self._prefix = secrets.token_hex(6)
        self._generation = 0
        self._revision = -1
        self._rows: dict[int, bytes] = {}
        self._body = b"[]"

    def current(self, conn: sqlite3.Connection) -> tuple[bytes, str]:
        """The list's body and entity tag as of the store's latest revision."""
        with self.lock:
            # One read transaction: the revision and the rows come from the same snapshot.
            conn.execute("BEGIN")
            try:
                revision = store.revision(conn)
                if revision != self._revision:
                    self._catch_up(conn, revision)
            finally:
                conn.execute("COMMIT")
            return self._body, f'"{self._prefix}-{self._generation}"'

    def _catch_up(self, conn: sqlite3.Connection, revision: int) -> None:
        changed = store.changed_since(conn, self._revision) if 0 <= self._revision < revision else None
        if changed is None:
            rows = {ticket_id: summary.encode() for ticket_id, summary in store.summary_rows(conn)}
            differs = rows != self._rows
        else:
            rows = self._rows
            fresh = {ticket_id: summary.encode() for ticket_id, summary in store.summary_rows(conn, changed)}
            differs = False
            for ticket_id in changed:
                summary = fresh.get(ticket_id)
                if summary == rows.get(ticket_id):
                    continue
                differs = True
                if summary is None:
                    del rows[ticket_id]
                else:
                    rows[ticket_id] = summary
        if differs:
            self._rows = rows
            self._body = _array(rows)
            self._generation += 1
        self._revision = revision


def _array(rows: dict[int, bytes]) -> bytes:
    """The rows as one JSON array in id order, joined in a single copy: each extra
    copy of a 4 MB body costs more than the whole update on a busy machine."""
    if not rows:
        return b"[]"
    pieces = [b"["]
    for ticket_id in sorted(rows):
        pieces += (rows[ticket_id], b",")
    pieces[-1] = b"]"
    return b"".join(pieces)
