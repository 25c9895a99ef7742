"""Writes a test fixture into a data directory's store: tickets with their
history, comments, runs and logs, PRDs, devices, settings and onboarding.
Usage: python -m corvela.devtools.seed <data_dir> <fixture.json>
The format is described in the service's README."""

import gzip
import json
import os
import sqlite3
import sys

from corvela.lib import clock, config, db, files, onboarding, privacy, settings, tokens
from corvela.lib.failure import Failure
from corvela.lib.prds import store as prds
from corvela.lib.runs import lifecycle
from corvela.lib.runs import store as runs
from corvela.lib.tickets import rules


class FixtureError(Exception):
    """A fixture that cannot be stored; its message says which entry and why."""


def _need(condition: bool, message: str) -> None:
    if not condition:
        raise FixtureError(message)


def seed(fixture: dict) -> dict:
    _need(isinstance(fixture, dict), "the fixture must be a JSON object")
    new_settings = None
    if "settings" in fixture:
        new_settings = settings.check(settings.load() | (fixture["settings"] or {}))
        _need(not isinstance(new_settings, Failure), f"settings: {getattr(new_settings, 'detail', '')}")
    conn = db.connect()
    counts = {"tickets": 0, "runs": 0, "prds": 0, "devices": 0}
    pending_files: list[tuple[str, bytes]] = []
    conn.execute("BEGIN IMMEDIATE")
    try:
        for prd in fixture.get("prds", []):
            _need(isinstance(prd, dict), "each PRD must be an object")
            problem = prds.check(prd.get("title"), prd.get("body", ""), prd.get("repo_path", ""))
            _need(problem is None, f"PRD {prd.get('title')!r}: {problem.detail if problem else ''}")
            status = prd.get("status", "draft")
            _need(status in prds.STATUSES, f"PRD {prd.get('title')!r}: status must be one of {prds.STATUSES}")
            at = prd.get("created_at") or clock.stamp()
            cur = conn.execute("INSERT INTO prds (id, title, status, repo_path, file, created_at, updated_at) "
                               "VALUES (?, ?, ?, ?, '', ?, ?)",
                               (prd.get("id"), prd["title"], status, prd.get("repo_path", ""), at, at))
            file = f"prd-{cur.lastrowid}.md"
            conn.execute("UPDATE prds SET file = ? WHERE id = ?", (file, cur.lastrowid))
            if not prd.get("missing"):
                pending_files.append((os.path.join(config.PRD_DIR, file), prd.get("body", "").encode()))
            counts["prds"] += 1

        for t in fixture.get("tickets", []):
            _need(isinstance(t, dict), "each ticket must be an object")
            name = f"ticket {t.get('id') or t.get('title')!r}"
            for key in ("title", "repo_path", "status", "type", "priority", "agent", "params", "instructions",
                        "pr_url", "prd_id"):
                if key in t:
                    checked = rules.check_field(key, t[key])
                    _need(not isinstance(checked, Failure), f"{name}: {getattr(checked, 'detail', '')}")
            created = t.get("created_at") or clock.stamp()
            updated = t.get("updated_at") or created
            status = t.get("status", "backlog")
            cur = conn.execute(
                "INSERT INTO tickets (id, title, instructions, status, type, priority, repo_path, agent, params, "
                "pending_run_kind, last_run_kind, pr_url, prd_id, branch, worktree_path, session_id, created_at, "
                "updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                (t.get("id"), t.get("title", "Untitled"), t.get("instructions", ""), status, t.get("type", "feature"),
                 t.get("priority", 2), t.get("repo_path", config.DATA_DIR), t.get("agent", "demo"),
                 json.dumps(t.get("params", {"model": "demo-standard", "effort": "medium"})),
                 t.get("pending_run_kind"), t.get("last_run_kind"), t.get("pr_url", ""), t.get("prd_id"),
                 t.get("branch"), t.get("worktree_path"), t.get("session_id"), created, updated))
            ticket_id = cur.lastrowid
            history = t.get("history") or [{"status": status, "at": updated}]
            for event in history:
                _need(event.get("status") in rules.STATUSES, f"{name}: history status must be one of {rules.STATUSES}")
                conn.execute("INSERT INTO ticket_events (ticket_id, status, at) VALUES (?, ?, ?)",
                             (ticket_id, event["status"], event.get("at") or updated))
            for c in t.get("comments", []):
                conn.execute("INSERT INTO comments (ticket_id, author, body, created_at) VALUES (?, ?, ?, ?)",
                             (ticket_id, c.get("author", "user"), c.get("body", ""), c.get("created_at") or updated))
            last = None
            for r in t.get("runs", []):
                status_r = r.get("status", "succeeded")
                _need(status_r in ("running",) + lifecycle.OUTCOMES, f"{name}: run status {status_r!r} is not known")
                started = r.get("started_at") or updated
                finished = None if status_r == "running" else (r.get("finished_at") or started)
                cur = conn.execute(
                    "INSERT INTO runs (id, ticket_id, kind, status, agent, model, effort, started_at, finished_at, "
                    "exit_code, num_turns, session_id, log_path, archived_at) VALUES "
                    "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, '', ?)",
                    (r.get("id"), ticket_id, r.get("kind", "implement"), status_r, r.get("agent", "demo"),
                     r.get("model", ""), r.get("effort", ""), started, finished, r.get("exit_code"),
                     r.get("num_turns"), r.get("session_id"), (finished or started) if r.get("archived") else None))
                run_id = cur.lastrowid
                conn.execute("UPDATE runs SET log_path = ? WHERE id = ?", (runs.log_path(run_id), run_id))
                target = runs.archive_path(run_id) if r.get("archived") else runs.log_path(run_id)
                text = r.get("log", "").encode()
                pending_files.append((target, _gzip(text) if r.get("archived") else text))
                last = (started, r.get("exit_code"), r.get("num_turns"))
                counts["runs"] += 1
            if last:
                conn.execute("UPDATE tickets SET started_at = ?, exit_code = ?, num_turns = ? WHERE id = ?",
                             (*last, ticket_id))
            counts["tickets"] += 1

        for t in fixture.get("tickets", []):
            if t.get("depends_on"):
                _need(t.get("id") is not None, f"ticket {t.get('title')!r}: depends_on needs the ticket's id")
                for dep in t["depends_on"]:
                    conn.execute("INSERT INTO ticket_deps (ticket_id, depends_on) VALUES (?, ?)", (t["id"], dep))

        for d in fixture.get("devices", []):
            token = d.get("token") or tokens.new_token()
            conn.execute("INSERT INTO devices (name, token_hash, created_at, last_seen_at, revoked_at) "
                         "VALUES (?, ?, ?, ?, ?)", (d.get("name", "device"), tokens.digest(token),
                                                    d.get("created_at") or clock.stamp(), d.get("last_seen_at"),
                                                    d.get("revoked_at")))
            counts["devices"] += 1

        if "onboarding" in fixture:
            at = (fixture["onboarding"] or {}).get("completed_at")
            conn.execute("DELETE FROM meta WHERE key = ?", (onboarding.KEY,))
            if at is not None:
                conn.execute("INSERT INTO meta (key, value) VALUES (?, ?)", (onboarding.KEY, at))
        for path, data in pending_files:
            files.write_atomic(path, data)
    except BaseException:
        conn.execute("ROLLBACK")
        conn.close()
        raise
    conn.execute("COMMIT")
    conn.close()
    if new_settings is not None:
        settings.save(new_settings)
    return counts


def _gzip(data: bytes) -> bytes:
    return gzip.compress(data, mtime=0)


def main(argv: list[str]) -> int:
    if len(argv) != 2:
        print("usage: python -m corvela.devtools.seed <data_dir> <fixture.json>", file=sys.stderr)
        return 2
    # The data directory named here, whatever the environment says; the rest of it stands.
    config.use(config.load(os.environ | {"CORVELA_DATA_DIR": argv[0]}, os.getcwd()))
    privacy.restrict()
    try:
        with open(argv[1], encoding="utf-8") as f:
            fixture = json.load(f)
    except (OSError, ValueError) as e:
        print(f"seed: cannot read {argv[1]}: {e}", file=sys.stderr)
        return 1
    try:
        counts = seed(fixture)
    except (FixtureError, sqlite3.Error, KeyError, TypeError, AttributeError) as e:
        print(f"seed: nothing was written: {e}", file=sys.stderr)
        return 1
    print("seed: " + ", ".join(f"{n} {k}" for k, n in counts.items()))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
