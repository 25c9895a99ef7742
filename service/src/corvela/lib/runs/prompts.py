"""What an agent is told for each kind of run: the instructions to implement, the
review comments to revise with, or how to rebase."""

import sqlite3


# Notes the service itself leaves on a ticket are not review.
SERVICE_AUTHOR = "corvela"


def review_comments(conn: sqlite3.Connection, ticket_id: int) -> list[sqlite3.Row]:
    """The comments added since the ticket's last run ended (all of them before its first)."""
    last = conn.execute("SELECT comments_upto, started_at FROM runs WHERE ticket_id = ? ORDER BY id DESC LIMIT 1",
                        (ticket_id,)).fetchone()
    query = "SELECT author, body, created_at FROM comments WHERE ticket_id = ? AND author != ?"
    args: tuple = (ticket_id, SERVICE_AUTHOR)
    if last is not None and last["comments_upto"] is not None:
        query, args = query + " AND id > ?", args + (last["comments_upto"],)
    elif last is not None:
        # A run recorded before the service kept what each run had seen.
        query, args = query + " AND created_at >= ?", args + (last["started_at"],)
    return conn.execute(query + " ORDER BY id", args).fetchall()


def _quoted(comments: list[sqlite3.Row]) -> str:
    return "\n\n".join(f"{c['author']} ({c['created_at']}):\n{c['body'].strip()}" for c in comments)


def implement(ticket) -> str:
    return ticket["instructions"].strip() or f"{ticket['title']}\n\n(The ticket has no further instructions.)"


def revise(ticket, comments: list[sqlite3.Row], resumed: bool) -> str:
    """For a resumed session the comments alone; for a fresh one the instructions
    first, as the agent starts knowing nothing."""
    if comments:
        review = (f"The reviewer left {'a comment' if len(comments) == 1 else f'{len(comments)} comments'} on "
                  f"your work:\n\n{_quoted(comments)}\n\nAddress {'it' if len(comments) == 1 else 'them'} on the "
                  "same branch and commit the changes.")
    else:
        review = ("The reviewer sent the ticket back without a new comment. Check your work against the "
                  "instructions, finish what is missing, and commit the changes.")
    if resumed:
        return review
    return (f"{implement(ticket)}\n\n---\n\nAn earlier run already worked on this ticket; its commits are on this "
            f"branch. {review}")


def rebase(branch: str, base: str) -> str:
    return (f"The branch {branch} no longer merges cleanly into {base}. Rebase it onto {base} (git rebase {base} "
            "in this worktree), resolve every conflict keeping the intent of both sides, make sure the tests still "
            "pass, and finish with the rebase complete: no rebase in progress and the work committed.")


def system_context(ticket, repo: str, worktree: str, branch: str) -> str:
    """Told to the agent beside its prompt: where it is and how its work ends."""
    return (f"You are working on ticket #{ticket['id']} \"{ticket['title']}\" from the corvela board, in a git "
            f"worktree of the repository {repo}, at {worktree}, on the branch {branch}. Your work ends as commits "
            "on that branch: commit your changes with clear messages before you finish. Do not switch branches "
            "and do not push. The corvela MCP tools get_ticket and add_comment reach this ticket; finish by "
            "adding a short comment that sums up what you did.")
