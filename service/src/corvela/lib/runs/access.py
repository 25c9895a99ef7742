"""Tokens made for one run alone: its agent reaches its own ticket over MCP with
it, and nothing else. Stored only as digests; a token stops working when its run
ends (the row goes with it) and whatever the table says once the run is over."""

import sqlite3

from corvela.lib import db, tokens


def issue(conn: sqlite3.Connection, run_id: int, ticket_id: int) -> str:
    token = tokens.new_token()
    with db.transaction(conn):
        conn.execute("INSERT INTO run_tokens (token_hash, run_id, ticket_id) VALUES (?, ?, ?)",
                     (tokens.digest(token), run_id, ticket_id))
    return token


def ticket_of(conn: sqlite3.Connection, token: str) -> tuple[int, str] | None:
    """(ticket id, agent name) of the running run the token was made for."""
    if not token:
        return None
    row = conn.execute("SELECT t.ticket_id, r.agent FROM run_tokens t JOIN runs r ON r.id = t.run_id "
                       "WHERE t.token_hash = ? AND r.status = 'running'", (tokens.digest(token),)).fetchone()
    return (row["ticket_id"], row["agent"]) if row else None
