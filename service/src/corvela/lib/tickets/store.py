"""Tickets, their dependencies and comments. Every writer runs in one transaction
and records status changes, which the statistics are computed from."""

import json
import sqlite3
from collections.abc import Iterable

from corvela.lib import clock, text
from corvela.lib.agents import catalog
from corvela.lib.db import atomic
from corvela.lib.failure import Failure, conflict, invalid, not_found
from corvela.lib.prds import chain
from corvela.lib.tickets import deps, rules

MAX_COMMENT = 100_000
MAX_AUTHOR = 100

# A ticket's summary, built as JSON by SQLite itself: the board polls the whole
# list every few seconds, and this is several times quicker than Python dicts.
# `blocked_by` lists the dependencies that are not resolved yet, in id order.
_SUMMARY = f"""json_object(
  'id', t.id, 'title', t.title, 'status', t.status, 'type', t.type, 'priority', t.priority, 'repo_path', t.repo_path,
  'agent', t.agent, 'params', json(t.params), 'pending_run_kind', t.pending_run_kind, 'last_run_kind', t.last_run_kind,
  'blocked_by', json((SELECT json_group_array(depends_on) FROM (
    SELECT d.depends_on FROM ticket_deps d JOIN tickets x ON x.id = d.depends_on
    WHERE d.ticket_id = t.id AND x.status NOT IN ({", ".join(f"'{s}'" for s in rules.RESOLVED)}) ORDER BY d.depends_on))),
  'pr_url', t.pr_url, 'prd_id', t.prd_id, 'created_at', t.created_at, 'updated_at', t.updated_at)"""
_SUMMARIES = f"SELECT json_group_array({_SUMMARY}) FROM (SELECT * FROM tickets WHERE {{where}} ORDER BY id) t"
_ALL = _SUMMARIES.format(where="1")
_BY_STATUS = _SUMMARIES.format(where="status = ?")
_BY_ID = _SUMMARIES.format(where="id = ?")
_ROWS = f"SELECT t.id, {_SUMMARY} FROM tickets t WHERE {{where}} ORDER BY t.id"
_ALL_ROWS = _ROWS.format(where="1")
_ROWS_BY_IDS = _ROWS.format(where="t.id IN (SELECT value FROM json_each(?))")


def revision(conn: sqlite3.Connection) -> int:
    """Moves on with every change to any ticket summary."""
    return int(conn.execute("SELECT value FROM meta WHERE key = 'tickets_rev'").fetchone()[0])


def changed_since(conn: sqlite3.Connection, since: int) -> set[int] | None:
    """The tickets whose summaries may have changed after revision `since` (deleted
    ones included), or None when the change log no longer reaches back that far."""
    oldest = conn.execute("SELECT min(rev) FROM ticket_changes").fetchone()[0]
    if oldest is None or oldest > since + 1:
        return None
    return {row[0] for row in conn.execute("SELECT DISTINCT ticket_id FROM ticket_changes WHERE rev > ?", (since,))}


def summary_rows(conn: sqlite3.Connection, ids: Iterable[int] | None = None) -> list[tuple[int, str]]:
    """(id, summary as JSON text) in id order: every ticket's, or those of `ids` that exist."""
    if ids is None:
        return [tuple(row) for row in conn.execute(_ALL_ROWS)]
    return [tuple(row) for row in conn.execute(_ROWS_BY_IDS, (json.dumps(list(ids)),))]


def list_summaries(conn: sqlite3.Connection, status: str | None = None) -> list[dict]:
    if status is None:
        return json.loads(conn.execute(_ALL).fetchone()[0])
    return json.loads(conn.execute(_BY_STATUS, (status,)).fetchone()[0])


def exists(conn: sqlite3.Connection, ticket_id: int) -> bool:
    return conn.execute("SELECT 1 FROM tickets WHERE id = ?", (ticket_id,)).fetchone() is not None


def _missing(ticket_id: int) -> Failure:
    return not_found(f"there is no ticket #{ticket_id} — it may have been deleted")


def get(conn: sqlite3.Connection, ticket_id: int) -> dict | Failure:
    row = conn.execute("SELECT * FROM tickets WHERE id = ?", (ticket_id,)).fetchone()
    if row is None:
        return _missing(ticket_id)
    ticket = json.loads(conn.execute(_BY_ID, (ticket_id,)).fetchone()[0])[0]
    ticket.update({
        "instructions": row["instructions"], "branch": row["branch"], "worktree_path": row["worktree_path"],
        "session_id": row["session_id"], "started_at": row["started_at"], "exit_code": row["exit_code"],
        "num_turns": row["num_turns"],
        "depends_on": deps.depends_on(conn, ticket_id), "blocks": deps.blocks(conn, ticket_id),
        "comments": [dict(c) for c in conn.execute(
            "SELECT id, author, body, created_at FROM comments WHERE ticket_id = ? ORDER BY id", (ticket_id,))],
        "runs": [dict(r) | {"archived": r["archived_at"] is not None} for r in conn.execute(
            "SELECT id, kind, status, agent, model, effort, started_at, finished_at, exit_code, num_turns, "
            "session_id, archived_at FROM runs WHERE ticket_id = ? ORDER BY id", (ticket_id,))],
    })
    return ticket


def _check_prd(conn: sqlite3.Connection, prd_id) -> Failure | None:
    if prd_id is not None and conn.execute("SELECT 1 FROM prds WHERE id = ?", (prd_id,)).fetchone() is None:
        return not_found(f"there is no PRD {prd_id}")
    return None


def record_status(conn: sqlite3.Connection, ticket_id: int, status: str, at: str) -> None:
    conn.execute("INSERT INTO ticket_events (ticket_id, status, at) VALUES (?, ?, ?)", (ticket_id, status, at))


def queue_kind(conn: sqlite3.Connection, ticket_id: int, pending: str | None) -> str:
    """The kind of the run a ticket is queued for; a pending rebase is kept."""
    if pending == "rebase":
        return pending
    has_runs = conn.execute("SELECT 1 FROM runs WHERE ticket_id = ? LIMIT 1", (ticket_id,)).fetchone()
    return "revise" if has_runs else "implement"


def move(conn: sqlite3.Connection, ticket_id: int, status: str) -> None:
    """Changes the status and its bookkeeping; the caller has checked the move and holds the transaction."""
    row = conn.execute("SELECT status, pending_run_kind, prd_id FROM tickets WHERE id = ?", (ticket_id,)).fetchone()
    if row["status"] == status:
        return
    now = clock.stamp()
    pending = queue_kind(conn, ticket_id, row["pending_run_kind"]) if status == "ready" else row["pending_run_kind"]
    conn.execute("UPDATE tickets SET status = ?, pending_run_kind = ?, updated_at = ? WHERE id = ?",
                 (status, pending, now, ticket_id))
    record_status(conn, ticket_id, status, now)
    # Only reaching or leaving a resolved status, or getting blocked, can move a PRD on.
    if status in rules.RESOLVED or status == "blocked" or row["status"] in rules.RESOLVED:
        for prd_id in chain.affected_prds(conn, ticket_id, row["prd_id"]):
            chain.advance(conn, prd_id, move)


def check_queueable(conn: sqlite3.Connection, ticket_id: int) -> Failure | None:
    waiting = deps.blocked_by(conn, ticket_id)
    if not waiting:
        return None
    names = ", ".join(f"#{i}" for i in waiting)
    verb = "is" if len(waiting) == 1 else "are"
    return conflict(f"#{ticket_id} can't move to ready until {names} {verb} in review, done or cancelled")


def create(conn: sqlite3.Connection, data: dict) -> dict | Failure:
    unknown = sorted(set(data) - set(rules.EDITABLE) - {"depends_on"})
    if unknown:
        return invalid(f"unknown field(s): {', '.join(unknown)}")
    if "title" not in data or "repo_path" not in data:
        return invalid("a ticket needs a title and a repo_path")
    values = {"status": "backlog", "type": "feature", "priority": 2, "instructions": "", "agent": "",
              "pr_url": "", "prd_id": None}
    for key, value in data.items():
        if key != "depends_on":
            checked = rules.check_field(key, value)
            if isinstance(checked, Failure):
                return checked
            values[key] = checked
    if values["status"] not in rules.CREATE_STATUSES:
        return invalid(f"a new ticket starts in {' or '.join(rules.CREATE_STATUSES)}")
    agent = catalog.find(values["agent"]) or catalog.available()[0]
    params = values.get("params") or catalog.default_params(agent)
    depends = deps.check_ids(data.get("depends_on", []))
    if isinstance(depends, Failure):
        return depends

    def work(conn: sqlite3.Connection) -> int | Failure:
        problem = _check_prd(conn, values["prd_id"]) or deps.check_exist(conn, depends)
        if problem:
            return problem
        now = clock.stamp()
        cur = conn.execute(
            "INSERT INTO tickets (title, instructions, status, type, priority, repo_path, agent, params, pr_url, "
            "prd_id, created_at, updated_at) VALUES (?, ?, 'backlog', ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            (values["title"], values["instructions"], values["type"], values["priority"], values["repo_path"],
             agent.name, json.dumps(params), values["pr_url"], values["prd_id"], now, now))
        ticket_id = cur.lastrowid
        record_status(conn, ticket_id, "backlog", now)
        deps.replace(conn, ticket_id, depends)
        if values["status"] == "ready":
            problem = check_queueable(conn, ticket_id)
            if problem:
                return problem
            move(conn, ticket_id, "ready")
        return ticket_id

    ticket_id = atomic(conn, work)
    return ticket_id if isinstance(ticket_id, Failure) else get(conn, ticket_id)


def patch(conn: sqlite3.Connection, ticket_id: int, data: dict) -> dict | Failure:
    unknown = sorted(set(data) - set(rules.EDITABLE))
    if unknown:
        return invalid(f"unknown field(s): {', '.join(unknown)}; a ticket's fields are {', '.join(rules.EDITABLE)}")
    changes = {}
    for key, value in data.items():
        checked = rules.check_field(key, value)
        if isinstance(checked, Failure):
            return checked
        changes[key] = json.dumps(checked) if key == "params" else checked
    status = changes.pop("status", None)

    def work(conn: sqlite3.Connection) -> None | Failure:
        row = conn.execute("SELECT status FROM tickets WHERE id = ?", (ticket_id,)).fetchone()
        if row is None:
            return _missing(ticket_id)
        problem = _check_prd(conn, changes.get("prd_id"))
        if problem:
            return problem
        if changes:
            assignments = ", ".join(f"{key} = ?" for key in changes)
            conn.execute(f"UPDATE tickets SET {assignments}, updated_at = ? WHERE id = ?",
                         (*changes.values(), clock.stamp(), ticket_id))
        if status is not None and status != row["status"]:
            problem = rules.check_move(row["status"], status)
            if problem is None and status == "ready":
                problem = check_queueable(conn, ticket_id)
            if problem:
                return problem
            move(conn, ticket_id, status)
        return None

    problem = atomic(conn, work)
    return problem or get(conn, ticket_id)


def delete(conn: sqlite3.Connection, ticket_id: int) -> dict | Failure:
    """Removes the ticket and everything stored with it; answers what is left to
    clean up on disk (the worktree and the run logs) once the change is committed."""

    def work(conn: sqlite3.Connection) -> dict | Failure:
        row = conn.execute("SELECT status, repo_path, worktree_path, prd_id FROM tickets WHERE id = ?",
                           (ticket_id,)).fetchone()
        if row is None:
            return _missing(ticket_id)
        if row["status"] == "in_progress":
            return conflict(f"#{ticket_id} is being worked on — cancel it first")
        logs = [r["log_path"] for r in conn.execute("SELECT log_path FROM runs WHERE ticket_id = ?", (ticket_id,))]
        dependants = [r["ticket_id"] for r in conn.execute(
            "SELECT ticket_id FROM ticket_deps WHERE depends_on = ?", (ticket_id,))]
        conn.execute("DELETE FROM tickets WHERE id = ?", (ticket_id,))
        for prd_id in chain.affected_prds(conn, None, row["prd_id"], dependants):
            chain.advance(conn, prd_id, move)
        return {"repo_path": row["repo_path"], "worktree_path": row["worktree_path"], "logs": logs}

    return atomic(conn, work)


def set_dependencies(conn: sqlite3.Connection, ticket_id: int, ids) -> dict | Failure:
    wanted = deps.check_ids(ids)
    if isinstance(wanted, Failure):
        return wanted

    def work(conn: sqlite3.Connection) -> None | Failure:
        if not exists(conn, ticket_id):
            return _missing(ticket_id)
        problem = deps.check_exist(conn, wanted) or deps.check_cycles(conn, ticket_id, wanted)
        if problem:
            return problem
        deps.replace(conn, ticket_id, wanted)
        conn.execute("UPDATE tickets SET updated_at = ? WHERE id = ?", (clock.stamp(), ticket_id))
        return None

    problem = atomic(conn, work)
    return problem or get(conn, ticket_id)


def add_comment(conn: sqlite3.Connection, ticket_id: int, body, author) -> dict | Failure:
    body = text.check("body", body, MAX_COMMENT, required=True)
    if isinstance(body, Failure):
        return body
    author = text.check("author", "user" if author is None else author, MAX_AUTHOR, required=True)
    if isinstance(author, Failure):
        return author

    def work(conn: sqlite3.Connection) -> dict | Failure:
        if not exists(conn, ticket_id):
            return _missing(ticket_id)
        now = clock.stamp()
        cur = conn.execute("INSERT INTO comments (ticket_id, author, body, created_at) VALUES (?, ?, ?, ?)",
                           (ticket_id, author.strip(), body, now))
        return {"id": cur.lastrowid, "ticket_id": ticket_id, "author": author.strip(), "body": body,
                "created_at": now}

    return atomic(conn, work)
