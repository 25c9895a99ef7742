"""/api/tickets: the board's tickets, their dependencies and comments."""

import os

from corvela.lib import git
from corvela.lib.failure import Failure, invalid
from corvela.lib.runs.store import run_files
from corvela.lib.tickets import rules, store
from corvela.services.api import ticket_list
from corvela.services.api.http import Answer, Request, Route, json_answer


def list_tickets(ctx, req: Request, conn):
    status = req.query.get("status")
    if status is not None:
        if status not in rules.STATUSES:
            return invalid(f"status must be one of {', '.join(rules.STATUSES)}")
        return store.list_summaries(conn, status)
    body, tag = ctx.tickets.current(conn)
    headers = {"ETag": tag, "Cache-Control": "no-cache"}
    if ticket_list.none_match(req.headers.get("if-none-match"), tag):
        # No body; the length is the one the full answer would have, as a 304 may state.
        return Answer(304, b"", headers=headers | {"Content-Length": str(len(body))})
    return Answer(200, body, headers=headers)


def get_ticket(ctx, req: Request, conn, ticket_id: int):
    return store.get(conn, ticket_id)


def create_ticket(ctx, req: Request, conn):
    data = req.json_object()
    if isinstance(data, Failure):
        return data
    ticket = store.create(conn, data)
    return ticket if isinstance(ticket, Failure) else json_answer(ticket, 201)


def patch_ticket(ctx, req: Request, conn, ticket_id: int):
    data = req.json_object()
    return data if isinstance(data, Failure) else store.patch(conn, ticket_id, data)


def delete_ticket(ctx, req: Request, conn, ticket_id: int):
    leftovers = store.delete(conn, ticket_id)
    if isinstance(leftovers, Failure):
        return leftovers
    note = git.remove_worktree(leftovers["repo_path"], leftovers["worktree_path"])
    for path in leftovers["logs"]:
        for leftover in run_files(path):
            try:
                os.unlink(leftover)
            except OSError:
                pass
    return {"deleted": ticket_id, "note": note}


def set_dependencies(ctx, req: Request, conn, ticket_id: int):
    data = req.json_object()
    if isinstance(data, Failure):
        return data
    if set(data) != {"depends_on"}:
        return invalid("send {\"depends_on\": [ticket ids]} with the complete new list")
    return store.set_dependencies(conn, ticket_id, data["depends_on"])


def add_comment(ctx, req: Request, conn, ticket_id: int):
    data = req.json_object()
    if isinstance(data, Failure):
        return data
    comment = store.add_comment(conn, ticket_id, data.get("body"), data.get("author"))
    return comment if isinstance(comment, Failure) else json_answer(comment, 201)


ROUTES = [
    Route("GET", r"/api/tickets", list_tickets),
    Route("POST", r"/api/tickets", create_ticket),
    Route("GET", r"/api/tickets/(\d+)", get_ticket),
    Route("PATCH", r"/api/tickets/(\d+)", patch_ticket),
    Route("DELETE", r"/api/tickets/(\d+)", delete_ticket),
    Route("PUT", r"/api/tickets/(\d+)/dependencies", set_dependencies),
    Route("POST", r"/api/tickets/(\d+)/comments", add_comment),
]
