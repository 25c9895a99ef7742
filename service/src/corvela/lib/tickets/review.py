"""What happens to a ticket in review without anyone moving it: its pull request
is recorded, a branch that no longer merges cleanly is queued for a rebase run,
and merged work is done. Each change checks that the ticket is still in review
(the user may have moved it meanwhile) and leaves a comment saying why."""

import sqlite3

from corvela.lib import clock
from corvela.lib.db import atomic
from corvela.lib.tickets import store as tickets

AUTHOR = "corvela"


def comment(conn: sqlite3.Connection, ticket_id: int, body: str) -> None:
    """A note of the service's own, in the caller's transaction."""
    conn.execute("INSERT INTO comments (ticket_id, author, body, created_at) VALUES (?, ?, ?, ?)",
                 (ticket_id, AUTHOR, body, clock.stamp()))


def note(conn: sqlite3.Connection, ticket_id: int, body: str) -> None:
    atomic(conn, lambda conn: comment(conn, ticket_id, body))


def delivered(conn: sqlite3.Connection, ticket_id: int, head: str | None, pr_url: str | None) -> None:
    """The branch's head as it went to review, and its pull request when it has one."""
    def work(conn: sqlite3.Connection) -> None:
        conn.execute("UPDATE tickets SET review_head = ?, pr_url = COALESCE(?, pr_url), "
                     "pr_state = CASE WHEN ? IS NULL THEN pr_state ELSE 'OPEN' END WHERE id = ?",
                     (head, pr_url, pr_url, ticket_id))
    atomic(conn, work)


def _in_review(conn: sqlite3.Connection, ticket_id: int) -> bool:
    row = conn.execute("SELECT status FROM tickets WHERE id = ?", (ticket_id,)).fetchone()
    return row is not None and row["status"] == "in_review"


def _leave_review(conn: sqlite3.Connection, ticket_id: int, status: str, why: str, mark) -> bool:
    """Moves a ticket still in review on to `status`, after `mark(conn)` recorded
    what the move needs, with a comment saying why; False when it left review."""
    def work(conn: sqlite3.Connection) -> bool:
        if not _in_review(conn, ticket_id):
            return False
        mark(conn)
        tickets.move(conn, ticket_id, status)
        comment(conn, ticket_id, why)
        return True
    return atomic(conn, work)


def queue_rebase(conn: sqlite3.Connection, ticket_id: int, why: str) -> bool:
    """Sends the ticket back to the worker for a rebase run."""
    return _leave_review(conn, ticket_id, "ready", why, lambda conn: conn.execute(
        "UPDATE tickets SET pending_run_kind = 'rebase' WHERE id = ?", (ticket_id,)))


def merged(conn: sqlite3.Connection, ticket_id: int, why: str) -> bool:
    return _leave_review(conn, ticket_id, "done", why, lambda conn: conn.execute(
        "UPDATE tickets SET pr_state = 'MERGED' WHERE id = ?", (ticket_id,)))


def pull_request_state(conn: sqlite3.Connection, ticket_id: int, state: str, why: str | None) -> None:
    """Records the state last seen; `why` is said once, when it changed."""
    def work(conn: sqlite3.Connection) -> None:
        conn.execute("UPDATE tickets SET pr_state = ? WHERE id = ?", (state, ticket_id))
        if why:
            comment(conn, ticket_id, why)
    atomic(conn, work)
