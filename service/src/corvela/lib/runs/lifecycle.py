"""A run's life: claiming the next ticket, starting the run, recording its
outcome, and marking runs interrupted when the service stops under them."""

import sqlite3

from corvela.lib import clock, db
from corvela.lib.runs.store import log_path
from corvela.lib.tickets import deps
from corvela.lib.tickets import store as tickets

OUTCOMES = ("succeeded", "failed", "timeout", "interrupted")


def claim_next(conn: sqlite3.Connection) -> sqlite3.Row | None:
    """The oldest ready ticket that nothing holds back, moved to in_progress."""
    def work(conn: sqlite3.Connection) -> sqlite3.Row | None:
        for row in conn.execute("SELECT id FROM tickets WHERE status = 'ready' ORDER BY created_at, id").fetchall():
            if not deps.blocked_by(conn, row["id"]):
                tickets.move(conn, row["id"], "in_progress")
                return conn.execute("SELECT * FROM tickets WHERE id = ?", (row["id"],)).fetchone()
        return None
    return db.atomic(conn, work)


def begin(conn: sqlite3.Connection, ticket: sqlite3.Row, kind: str, agent: str, model: str, effort: str,
          session_id: str | None, worker_pid: int | None) -> int:
    """Records a new run. An agent that names its own session (Claude Code, Codex)
    starts without one, and the ticket keeps its last until the agent says."""
    def work(conn: sqlite3.Connection) -> int:
        now = clock.stamp()
        cur = conn.execute(
            "INSERT INTO runs (ticket_id, kind, status, agent, model, effort, started_at, session_id, log_path, "
            "worker_pid) VALUES (?, ?, 'running', ?, ?, ?, ?, ?, '', ?)",
            (ticket["id"], kind, agent, model, effort, now, session_id, worker_pid))
        run_id = cur.lastrowid
        conn.execute("UPDATE runs SET log_path = ? WHERE id = ?", (log_path(run_id), run_id))
        conn.execute("UPDATE tickets SET last_run_kind = ?, pending_run_kind = NULL, started_at = ?, "
                     "session_id = COALESCE(?, session_id), exit_code = NULL, num_turns = NULL, updated_at = ? WHERE id = ?",
                     (kind, now, session_id, now, ticket["id"]))
        return run_id
    return db.atomic(conn, work)


def set_workspace(conn: sqlite3.Connection, ticket_id: int, branch: str | None, worktree: str | None) -> None:
    with db.transaction(conn):
        conn.execute("UPDATE tickets SET branch = ?, worktree_path = ?, updated_at = ? WHERE id = ?",
                     (branch, worktree, clock.stamp(), ticket_id))


def set_session(conn: sqlite3.Connection, run_id: int, session_id: str) -> None:
    """The agent's session, as soon as it names it, so the drawer shows it during the run."""
    def work(conn: sqlite3.Connection) -> None:
        conn.execute("UPDATE runs SET session_id = ? WHERE id = ?", (session_id, run_id))
        conn.execute("UPDATE tickets SET session_id = ?, updated_at = ? WHERE id = (SELECT ticket_id FROM runs "
                     "WHERE id = ? AND status = 'running')", (session_id, clock.stamp(), run_id))
    db.atomic(conn, work)


def _close(conn: sqlite3.Connection, run_id: int, ticket_id: int) -> None:
    """What ends with every run: its MCP token, and the comments its agent has seen."""
    conn.execute("DELETE FROM run_tokens WHERE run_id = ?", (run_id,))
    conn.execute("UPDATE runs SET comments_upto = (SELECT max(id) FROM comments WHERE ticket_id = ?) WHERE id = ?",
                 (ticket_id, run_id))


def finish(conn: sqlite3.Connection, run_id: int, status: str, exit_code: int | None, num_turns: int | None,
           session_id: str | None = None, pr_url: str | None = None) -> None:
    """Records the outcome; the ticket goes to in_review after a clean exit and to
    blocked otherwise, unless someone moved it meanwhile (cancelled it)."""
    def work(conn: sqlite3.Connection) -> None:
        run = conn.execute("SELECT ticket_id, status FROM runs WHERE id = ?", (run_id,)).fetchone()
        if run is None or run["status"] != "running":
            return
        now = clock.stamp()
        conn.execute("UPDATE runs SET status = ?, finished_at = ?, exit_code = ?, num_turns = ?, "
                     "session_id = COALESCE(?, session_id) WHERE id = ?",
                     (status, now, exit_code, num_turns, session_id, run_id))
        conn.execute("UPDATE tickets SET exit_code = ?, num_turns = ?, session_id = COALESCE(?, session_id), "
                     "pr_url = COALESCE(?, pr_url), updated_at = ? WHERE id = ?",
                     (exit_code, num_turns, session_id, pr_url, now, run["ticket_id"]))
        _close(conn, run_id, run["ticket_id"])
        ticket = conn.execute("SELECT status FROM tickets WHERE id = ?", (run["ticket_id"],)).fetchone()
        if ticket is not None and ticket["status"] == "in_progress":
            tickets.move(conn, run["ticket_id"], "in_review" if status == "succeeded" else "blocked")
    db.atomic(conn, work)


def interrupt_running(conn: sqlite3.Connection, why: str, only_worker_owned: bool = False) -> int:
    """Marks running runs interrupted and their tickets blocked, with a comment that
    says the work is kept and how to run it again. Runs seeded for display (no
    worker owns them) are left alone when only_worker_owned."""
    def work(conn: sqlite3.Connection) -> int:
        query = "SELECT id, ticket_id FROM runs WHERE status = 'running'"
        if only_worker_owned:
            query += " AND worker_pid IS NOT NULL"
        rows = conn.execute(query).fetchall()
        now = clock.stamp()
        for run in rows:
            conn.execute("UPDATE runs SET status = 'interrupted', finished_at = ? WHERE id = ?", (now, run["id"]))
            ticket = conn.execute("SELECT status FROM tickets WHERE id = ?", (run["ticket_id"],)).fetchone()
            if ticket is not None and ticket["status"] == "in_progress":
                tickets.move(conn, run["ticket_id"], "blocked")
                conn.execute("INSERT INTO comments (ticket_id, author, body, created_at) VALUES (?, 'corvela', ?, ?)",
                             (run["ticket_id"], f"Run {run['id']} was interrupted: {why}. Its work and log are kept; "
                              "move the ticket to ready to run it again.", now))
            _close(conn, run["id"], run["ticket_id"])
        return len(rows)
    return db.atomic(conn, work)
