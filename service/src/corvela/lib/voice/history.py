"""The voice conversation as stored turns: the user's ("you") and the agent's
("corvela"), with the options a reply offered, the one picked, and what picking
it does (kept here, not in a session, so a reopened socket can still act on it)."""

import json
import sqlite3

from corvela.lib import clock

YOU, CORVELA = "you", "corvela"
DEFAULT_LIMIT, MAX_LIMIT = 50, 200
# The working directory the conversation was opened with (in the meta table).
_OPENED_IN = "voice_opened_in"


def add(conn: sqlite3.Connection, who: str, text: str, options: list[str] | None = None,
        action: dict | None = None) -> int:
    cur = conn.execute("INSERT INTO voice_turns (who, text, options, action, created_at) VALUES (?, ?, ?, ?, ?)",
                       (who, text, json.dumps(options) if options else None,
                        json.dumps(action) if action else None, clock.stamp()))
    return cur.lastrowid


def _turn(row: sqlite3.Row) -> dict:
    return {"id": row["id"], "who": row["who"], "text": row["text"],
            "options": json.loads(row["options"]) if row["options"] else None, "answer": row["answer"],
            "created_at": row["created_at"]}


def page(conn: sqlite3.Connection, before: int | None = None, limit: int = DEFAULT_LIMIT) -> dict:
    """The newest `limit` turns older than `before`, oldest first; `has_more` when
    older ones remain (one extra row is read to know)."""
    rows = conn.execute("SELECT * FROM voice_turns WHERE id < ? ORDER BY id DESC LIMIT ?",
                        (before if before is not None else 2**63 - 1, limit + 1)).fetchall()
    return {"turns": [_turn(r) for r in reversed(rows[:limit])], "has_more": len(rows) > limit}


def clear(conn: sqlite3.Connection) -> None:
    conn.execute("BEGIN IMMEDIATE")
    conn.execute("DELETE FROM voice_turns")
    conn.execute("DELETE FROM meta WHERE key = ?", (_OPENED_IN,))
    conn.execute("COMMIT")


def open_offer(conn: sqlite3.Connection, option: str) -> sqlite3.Row | None:
    """The newest unanswered agent turn that offered `option`."""
    for row in conn.execute("SELECT * FROM voice_turns WHERE options IS NOT NULL AND answer IS NULL "
                            "ORDER BY id DESC LIMIT 20"):
        if option in options(row):
            return row
    return None


def last_offer(conn: sqlite3.Connection) -> sqlite3.Row | None:
    """The newest turn when it is an agent turn still waiting for a pick."""
    row = conn.execute("SELECT * FROM voice_turns ORDER BY id DESC LIMIT 1").fetchone()
    return row if row is not None and row["options"] and row["answer"] is None else None


def claim(conn: sqlite3.Connection, turn_id: int, option: str) -> bool:
    """Records the pick; False when another pick got there first."""
    return conn.execute("UPDATE voice_turns SET answer = ? WHERE id = ? AND answer IS NULL",
                        (option, turn_id)).rowcount == 1


def options(row: sqlite3.Row) -> list[str]:
    return json.loads(row["options"]) if row["options"] else []


def action(row: sqlite3.Row) -> dict | None:
    return json.loads(row["action"]) if row["action"] else None


def opened_in(conn: sqlite3.Connection) -> str | None:
    row = conn.execute("SELECT value FROM meta WHERE key = ?", (_OPENED_IN,)).fetchone()
    return row["value"] if row else None


def mark_opened(conn: sqlite3.Connection, working_dir: str) -> None:
    conn.execute("INSERT INTO meta (key, value) VALUES (?, ?) ON CONFLICT (key) DO UPDATE SET value = excluded.value",
                 (_OPENED_IN, working_dir))
