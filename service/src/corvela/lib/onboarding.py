"""Whether first-run setup was finished; the blockers come from the preflight."""

import sqlite3

from corvela.lib import clock
from corvela.lib.db import transaction

KEY = "onboarding_completed_at"


def completed_at(conn: sqlite3.Connection) -> str | None:
    row = conn.execute("SELECT value FROM meta WHERE key = ?", (KEY,)).fetchone()
    return row["value"] if row else None


def complete(conn: sqlite3.Connection) -> str:
    """Marks setup finished; finishing again keeps the first moment."""
    with transaction(conn):
        at = completed_at(conn) or clock.stamp()
        conn.execute("INSERT INTO meta (key, value) VALUES (?, ?) ON CONFLICT (key) DO NOTHING", (KEY, at))
    return at
