"""PRDs: Markdown documents kept as files in the data directory, with a row each
for their title, status and repository. Their tickets point at them by prd_id."""

import os
import sqlite3

from corvela.lib import clock, config, files, text
from corvela.lib.db import atomic
from corvela.lib.failure import Failure, conflict, invalid, not_found
from corvela.lib.prds import chain
from corvela.lib.tickets import store as tickets

STATUSES = ("draft", "running", "paused", "done")
MAX_BODY = 1_000_000
MAX_TITLE = 300
MAX_PATH = 2_000


def _path(file: str) -> str:
    return os.path.join(config.PRD_DIR, file)


def _shape(conn: sqlite3.Connection, row: sqlite3.Row, body: str | None) -> dict:
    error = chain.chain_error(conn, row["id"], row["status"])
    return {"id": row["id"], "title": row["title"], "status": row["status"], "repo_path": row["repo_path"],
            "body": body or "", "body_missing": body is None, "can_process": error is None,
            "chain_error": error, "created_at": row["created_at"], "updated_at": row["updated_at"]}


def list_prds(conn: sqlite3.Connection) -> list[dict]:
    return [_shape(conn, r, files.read_text(_path(r["file"]))) for r in conn.execute("SELECT * FROM prds ORDER BY id")]


def get(conn: sqlite3.Connection, prd_id: int) -> dict | Failure:
    row = conn.execute("SELECT * FROM prds WHERE id = ?", (prd_id,)).fetchone()
    if row is None:
        return not_found(f"there is no PRD {prd_id}")
    return _shape(conn, row, files.read_text(_path(row["file"])))


def _check_title(title) -> Failure | None:
    checked = text.check("title", title, MAX_TITLE, required=True)
    return checked if isinstance(checked, Failure) else None


def check(title, body, repo_path) -> Failure | None:
    problem = _check_title(title)
    if problem:
        return problem
    if not isinstance(body, str) or not isinstance(repo_path, str):
        return invalid("a PRD's body must be Markdown text and its repo_path a text")
    for key, value, limit in (("body", body, MAX_BODY), ("repo_path", repo_path, MAX_PATH)):
        checked = text.check(key, value, limit)
        if isinstance(checked, Failure):
            return checked
    if repo_path and not os.path.isabs(os.path.expanduser(repo_path)):
        return invalid("repo_path must be an absolute path")
    return None


def create(conn: sqlite3.Connection, title, body, repo_path="", status: str = "draft",
           created_at: str | None = None, write_file: bool = True) -> dict | Failure:
    """The file is written before the row that names it is committed, so a row never
    points at a file that was never written (a crash leaves at most an orphan file)."""
    problem = check(title, body, repo_path)
    if problem:
        return problem
    if status not in STATUSES:
        return invalid(f"status must be one of {', '.join(STATUSES)}")

    def work(conn: sqlite3.Connection) -> int:
        now = created_at or clock.stamp()
        cur = conn.execute("INSERT INTO prds (title, status, repo_path, file, created_at, updated_at) "
                           "VALUES (?, ?, ?, '', ?, ?)", (title.strip(), status, repo_path.strip(), now, now))
        file = f"prd-{cur.lastrowid}.md"
        conn.execute("UPDATE prds SET file = ? WHERE id = ?", (file, cur.lastrowid))
        if write_file:
            files.write_atomic(_path(file), body.encode("utf-8"))
        return cur.lastrowid

    return get(conn, atomic(conn, work))


def patch(conn: sqlite3.Connection, prd_id: int, data: dict) -> dict | Failure:
    unknown = sorted(set(data) - {"status", "title"})
    if unknown:
        return invalid(f"unknown field(s): {', '.join(unknown)}; a PRD's status and title can be changed")
    status = data.get("status")
    if status is not None and status not in ("running", "paused"):
        return invalid("a PRD's status can be set to running (process it) or paused")
    title = data.get("title")
    problem = None if title is None else _check_title(title)
    if problem:
        return problem

    def work(conn: sqlite3.Connection) -> None | Failure:
        row = conn.execute("SELECT * FROM prds WHERE id = ?", (prd_id,)).fetchone()
        if row is None:
            return not_found(f"there is no PRD {prd_id}")
        if title is not None:
            conn.execute("UPDATE prds SET title = ?, updated_at = ? WHERE id = ?", (title.strip(), clock.stamp(), prd_id))
        if status == "running" and row["status"] != "running":
            error = chain.chain_error(conn, prd_id, row["status"])
            if error:
                return conflict(f"PRD {prd_id} cannot be processed: {error}")
            chain.start(conn, prd_id, tickets.move)
        elif status == "paused" and row["status"] != "paused":
            if row["status"] != "running":
                return conflict(f"PRD {prd_id} is {row['status']}; only a running PRD can be paused")
            conn.execute("UPDATE prds SET status = 'paused', updated_at = ? WHERE id = ?", (clock.stamp(), prd_id))
        return None

    problem = atomic(conn, work)
    return problem or get(conn, prd_id)
