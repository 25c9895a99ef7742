"""Statistics computed from the stored history: status changes, runs and tickets."""

import math
import os
import sqlite3
import statistics

from corvela.lib import clock

WINDOW_DAYS = 14
OUTCOMES = ("succeeded", "failed", "timeout", "interrupted", "running")


def _p90(values: list[float]) -> float | None:
    if not values:
        return None
    ordered = sorted(values)
    return ordered[max(0, math.ceil(0.9 * len(ordered)) - 1)]


def _median(values: list[float]) -> float | None:
    return statistics.median(values) if values else None


def _spread(values: list[float]) -> dict:
    return {"median_s": _median(values), "p90_s": _p90(values), "n": len(values)}


def _between(start: str | None, end: str | None) -> float | None:
    a, b = clock.parse(start) if start else None, clock.parse(end) if end else None
    if a is None or b is None or b < a:
        return None
    return b - a


def compute(conn: sqlite3.Connection, now: float) -> dict:
    tickets = {r["id"]: r for r in conn.execute("SELECT id, title, status, repo_path, created_at FROM tickets")}
    runs = conn.execute("SELECT * FROM runs ORDER BY id").fetchall()
    events = conn.execute("SELECT ticket_id, status, at FROM ticket_events ORDER BY at, id").fetchall()
    since = clock.stamp(now - WINDOW_DAYS * 86400)

    runs_of: dict[int, list[sqlite3.Row]] = {}
    for run in runs:
        runs_of.setdefault(run["ticket_id"], []).append(run)
    done_at: dict[int, str] = {}
    ever_blocked: set[int] = set()
    for e in events:
        if e["status"] == "done":
            done_at[e["ticket_id"]] = e["at"]
        elif e["status"] == "blocked":
            ever_blocked.add(e["ticket_id"])

    running = next((r for r in reversed(runs) if r["status"] == "running"), None)
    worker = None
    if running is not None:
        ticket = tickets.get(running["ticket_id"])
        started = clock.parse(running["started_at"])
        worker = {"kind": running["kind"], "run_id": running["id"], "ticket_id": running["ticket_id"],
                  "ticket_title": ticket["title"] if ticket else None,
                  "elapsed_s": max(0.0, now - started) if started is not None else None}

    done = [t for t in tickets.values() if t["status"] == "done"]
    single = sum(1 for t in done if len(runs_of.get(t["id"], [])) == 1)
    multi = sum(1 for t in done if len(runs_of.get(t["id"], [])) > 1)
    started_tickets = [i for i in tickets if runs_of.get(i)]
    blocked_started = sum(1 for i in started_tickets if i in ever_blocked)
    outcomes = {key: 0 for key in OUTCOMES}
    for run in runs:
        outcomes[run["status"]] = outcomes.get(run["status"], 0) + 1

    queue_wait = [w for i in started_tickets
                  if (w := _between(tickets[i]["created_at"], runs_of[i][0]["started_at"])) is not None]
    worker_time = [w for r in runs if r["status"] != "running"
                   if (w := _between(r["started_at"], r["finished_at"])) is not None]
    turns = [r["num_turns"] for r in runs if r["status"] != "running" and r["num_turns"] is not None]
    review_wait = [w for t in done if runs_of.get(t["id"])
                   if (w := _between(runs_of[t["id"]][-1]["finished_at"], done_at.get(t["id"]))) is not None]

    return {
        "throughput": {
            "window_days": WINDOW_DAYS,
            "done_at": sorted(at for at in done_at.values() if at >= since),
            "run_started_at": [r["started_at"] for r in runs if r["started_at"] >= since],
        },
        "now": {"total": len(tickets), "blocked": sum(1 for t in tickets.values() if t["status"] == "blocked"),
                "worker": worker},
        "quality": {
            "first_pass": {"rate": single / (single + multi) if single + multi else None, "single_run": single,
                           "multi_run": multi, "no_runs": len(done) - single - multi},
            "block_rate": {"rate": blocked_started / len(started_tickets) if started_tickets else None,
                           "ever_blocked": blocked_started, "started_tickets": len(started_tickets)},
            "run_outcomes": outcomes,
        },
        "time": {
            "queue_wait": _spread(queue_wait),
            "worker_time": _spread(worker_time) | {"median_turns": _median(turns)},
            "review_wait": _spread(review_wait),
        },
        "by_repo": _by_repo(tickets, runs_of),
        "by_model": _by_model(runs),
    }


def _by_repo(tickets: dict, runs_of: dict) -> list[dict]:
    rows: dict[str, dict] = {}
    for t in tickets.values():
        row = rows.setdefault(t["repo_path"], {"repo": os.path.basename(t["repo_path"].rstrip("/")) or t["repo_path"],
                                               "repo_path": t["repo_path"], "tickets": 0, "done": 0, "runs": 0,
                                               "_times": []})
        row["tickets"] += 1
        row["done"] += t["status"] == "done"
        for run in runs_of.get(t["id"], []):
            row["runs"] += 1
            if (w := _between(run["started_at"], run["finished_at"])) is not None:
                row["_times"].append(w)
    return [{k: v for k, v in row.items() if k != "_times"} | {"median_worker_s": _median(row["_times"])}
            for row in sorted(rows.values(), key=lambda r: (-r["tickets"], r["repo_path"]))]


def _by_model(runs: list[sqlite3.Row]) -> list[dict]:
    rows: dict[tuple, dict] = {}
    for run in runs:
        key = (run["agent"], run["model"], run["effort"])
        row = rows.setdefault(key, {"agent": key[0], "model": key[1], "effort": key[2], "runs": 0,
                                    "_turns": [], "_times": []})
        row["runs"] += 1
        if run["num_turns"] is not None:
            row["_turns"].append(run["num_turns"])
        if (w := _between(run["started_at"], run["finished_at"])) is not None:
            row["_times"].append(w)
    return [{k: v for k, v in row.items() if not k.startswith("_")}
            | {"median_turns": _median(row["_turns"]), "median_worker_s": _median(row["_times"])}
            for row in sorted(rows.values(), key=lambda r: (-r["runs"], r["agent"], r["model"], r["effort"]))]
