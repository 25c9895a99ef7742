"""Ticket dependencies: a ticket waits for every ticket it depends on to reach
in review, done or cancelled. Self-dependencies and cycles are refused."""

import sqlite3

from corvela.lib.failure import Failure, conflict, invalid, not_found
from corvela.lib.tickets.rules import RESOLVED, is_id

MAX_DEPENDENCIES = 200
_UNRESOLVED = ",".join(f"'{s}'" for s in RESOLVED)


def blocked_by(conn: sqlite3.Connection, ticket_id: int) -> list[int]:
    return [r[0] for r in conn.execute(
        "SELECT d.depends_on FROM ticket_deps d JOIN tickets t ON t.id = d.depends_on "
        f"WHERE d.ticket_id = ? AND t.status NOT IN ({_UNRESOLVED}) ORDER BY d.depends_on", (ticket_id,))]


def depends_on(conn: sqlite3.Connection, ticket_id: int) -> list[dict]:
    return [dict(r) for r in conn.execute(
        "SELECT t.id, t.title, t.status FROM ticket_deps d JOIN tickets t ON t.id = d.depends_on "
        "WHERE d.ticket_id = ? ORDER BY t.id", (ticket_id,))]


def blocks(conn: sqlite3.Connection, ticket_id: int) -> list[dict]:
    return [dict(r) for r in conn.execute(
        "SELECT t.id, t.title, t.status FROM ticket_deps d JOIN tickets t ON t.id = d.ticket_id "
        "WHERE d.depends_on = ? ORDER BY t.id", (ticket_id,))]


def check_ids(ids) -> list[int] | Failure:
    if not isinstance(ids, list) or not all(is_id(i) for i in ids):
        return invalid("depends_on must be a list of ticket ids")
    if len(ids) > MAX_DEPENDENCIES:
        return invalid(f"a ticket can depend on at most {MAX_DEPENDENCIES} tickets")
    return sorted(set(ids))


def check_exist(conn: sqlite3.Connection, ids: list[int]) -> Failure | None:
    for dep in ids:
        if conn.execute("SELECT 1 FROM tickets WHERE id = ?", (dep,)).fetchone() is None:
            return not_found(f"there is no ticket #{dep} to depend on")
    return None


def _path(conn: sqlite3.Connection, start: int, goal: int) -> list[int] | None:
    """The chain of depends_on links from start to goal, if there is one."""
    previous: dict[int, int] = {start: start}
    frontier = [start]
    while frontier:
        following = []
        for node in frontier:
            for (nxt,) in conn.execute("SELECT depends_on FROM ticket_deps WHERE ticket_id = ?", (node,)):
                if nxt in previous:
                    continue
                previous[nxt] = node
                if nxt == goal:
                    chain = [goal]
                    while chain[-1] != start:
                        chain.append(previous[chain[-1]])
                    return chain[::-1]
                following.append(nxt)
        frontier = following
    return None


def check_cycles(conn: sqlite3.Connection, ticket_id: int, ids: list[int]) -> Failure | None:
    if ticket_id in ids:
        return conflict(f"#{ticket_id} cannot depend on itself")
    for dep in ids:
        path = _path(conn, dep, ticket_id)
        if path:
            route = " → ".join(f"#{i}" for i in path)
            return conflict(f"#{ticket_id} cannot depend on #{dep}: #{dep} already depends on #{ticket_id} "
                            f"({route}), so that would make a cycle")
    return None


def replace(conn: sqlite3.Connection, ticket_id: int, ids: list[int]) -> None:
    current = {r[0] for r in conn.execute("SELECT depends_on FROM ticket_deps WHERE ticket_id = ?", (ticket_id,))}
    for gone in current - set(ids):
        conn.execute("DELETE FROM ticket_deps WHERE ticket_id = ? AND depends_on = ?", (ticket_id, gone))
    for new in set(ids) - current:
        conn.execute("INSERT INTO ticket_deps (ticket_id, depends_on) VALUES (?, ?)", (ticket_id, new))
