"""Processing a PRD: its tickets are queued as their dependencies allow. A running
PRD pauses when one of its tickets is blocked and is done once every ticket is in
review, done or cancelled.

Moving a ticket is the ticket store's, and its move calls back here to advance
the PRDs the change touches: the store hands its move in (`move`), so the two
modules do not import each other."""

import sqlite3
from collections.abc import Callable

from corvela.lib import clock
from corvela.lib.tickets import deps
from corvela.lib.tickets.rules import RESOLVED

# The ticket store's move: (connection, ticket id, new status).
Move = Callable[[sqlite3.Connection, int, str], None]

PROCESSABLE = ("draft", "paused")
QUEUEABLE = ("backlog", "blocked")


def _tickets(conn: sqlite3.Connection, prd_id: int) -> list[sqlite3.Row]:
    return conn.execute("SELECT id, status FROM tickets WHERE prd_id = ? ORDER BY id", (prd_id,)).fetchall()


def chain_error(conn: sqlite3.Connection, prd_id: int, status: str) -> str | None:
    """Why the PRD cannot be processed now, or None when it can."""
    if status not in PROCESSABLE:
        return f"the PRD is {status}; only a draft or paused PRD can be processed"
    rows = _tickets(conn, prd_id)
    if not rows:
        return "no tickets are attached to this PRD yet — give tickets its id as prd_id"
    if all(r["status"] in RESOLVED for r in rows):
        return "every ticket of this PRD is already in review, done or cancelled"
    members = {r["id"] for r in rows}
    for ticket_id in sorted(members):
        for dep in conn.execute(
                "SELECT t.id, t.status FROM ticket_deps d JOIN tickets t ON t.id = d.depends_on WHERE d.ticket_id = ?",
                (ticket_id,)):
            if dep["id"] not in members and dep["status"] not in RESOLVED:
                return (f"#{ticket_id} depends on #{dep['id']}, which is not part of this PRD and not yet "
                        "in review, done or cancelled")
    return None


def _set_status(conn: sqlite3.Connection, prd_id: int, status: str) -> None:
    conn.execute("UPDATE prds SET status = ?, updated_at = ? WHERE id = ?", (status, clock.stamp(), prd_id))


def start(conn: sqlite3.Connection, prd_id: int, move: Move) -> None:
    """Queues what can run now, parks what still waits, then marks the PRD running;
    the caller has checked chain_error."""
    for r in _tickets(conn, prd_id):
        if r["status"] in QUEUEABLE:
            waiting = deps.blocked_by(conn, r["id"])
            move(conn, r["id"], "backlog" if waiting else "ready")
    _set_status(conn, prd_id, "running")
    advance(conn, prd_id, move)


def affected_prds(conn: sqlite3.Connection, ticket_id: int | None, prd_id: int | None,
                  dependants: list[int] | None = None) -> list[int]:
    """The PRDs whose progress a status change of this ticket may move on: its own,
    and those of the tickets that depend on it."""
    if dependants is None:
        dependants = [r[0] for r in conn.execute("SELECT ticket_id FROM ticket_deps WHERE depends_on = ?",
                                                 (ticket_id,))]
    found = {prd_id} if prd_id is not None else set()
    for dep in dependants:
        row = conn.execute("SELECT prd_id FROM tickets WHERE id = ?", (dep,)).fetchone()
        if row is not None and row["prd_id"] is not None:
            found.add(row["prd_id"])
    return sorted(found)


def advance(conn: sqlite3.Connection, prd_id: int, move: Move) -> None:
    row = conn.execute("SELECT status FROM prds WHERE id = ?", (prd_id,)).fetchone()
    if row is None or row["status"] != "running":
        return
    rows = _tickets(conn, prd_id)
    if rows and all(r["status"] in RESOLVED for r in rows):
        _set_status(conn, prd_id, "done")
    elif any(r["status"] == "blocked" for r in rows):
        _set_status(conn, prd_id, "paused")
    else:
        for r in rows:
            if r["status"] == "backlog" and not deps.blocked_by(conn, r["id"]):
                move(conn, r["id"], "ready")
