"""The review watch: a thread of the worker that looks after tickets in review,
each repository at most once per interval. It fetches the remote, asks gh whether
a ticket's pull request was merged or closed (without gh, a branch whose commits
are all on the default branch counts as merged), and queues a rebase run for a
branch that no longer merges cleanly. It takes each repository's lock without
waiting — a repository the worker is busy with is looked at next time — so it
never runs git beside the worker on one repository and never holds up a run."""

import os
import sys
import threading
import time
from collections.abc import Callable

from corvela.lib import branches, config, pulls
from corvela.lib.tickets import review

TICK_S = 1.0
UNASKED = object()


class ReviewWatch:
    def __init__(self, conn, stop: threading.Event, now: Callable[[], float] = time.monotonic):
        self.conn, self.stop, self.now = conn, stop, now
        self.due: dict[str, float] = {}
        self._gh = UNASKED

    def run_forever(self) -> None:
        while not self.stop.is_set():
            try:
                self.look()
            except Exception as e:  # a bad repository must not end the watch for the others
                print(f"review: {type(e).__name__}: {e}", file=sys.stderr, flush=True)
            self.stop.wait(TICK_S)

    def look(self) -> None:
        """One look at every repository whose turn it is."""
        rows = self.conn.execute("SELECT id, title, repo_path, branch, worktree_path, pr_url, pr_state, review_head "
                                 "FROM tickets WHERE status = 'in_review' AND branch IS NOT NULL ORDER BY id").fetchall()
        by_repo: dict[str, list] = {}
        for row in rows:
            by_repo.setdefault(os.path.realpath(os.path.expanduser(row["repo_path"])), []).append(row)
        self._gh = UNASKED
        for repo, tickets in by_repo.items():
            if self.stop.is_set() or self.now() < self.due.get(repo, 0.0) or not os.path.isdir(repo):
                continue
            lock = branches.lock(repo)
            if not lock.acquire(blocking=False):
                continue
            try:
                self.due[repo] = self.now() + config.REVIEW_INTERVAL
                self._repository(repo, tickets)
            finally:
                lock.release()

    def _gh_missing(self) -> str | None:
        """Why gh cannot be asked, found out once per look and only when needed."""
        if self._gh is UNASKED:
            self._gh = pulls.unavailable()
        return self._gh

    def _repository(self, repo: str, tickets: list) -> None:
        remote = branches.remote(repo)
        if remote:
            fetched = branches.fetch(repo, remote)
            if not fetched.ok:
                print(f"review: could not fetch {remote} of {repo}: {branches.said(fetched)}", file=sys.stderr,
                      flush=True)
        base = branches.default_branch(repo, remote)
        for ticket in tickets:
            if not self._merged(repo, base, ticket):
                self._conflicts(repo, base, ticket)

    def _merged(self, repo: str, base: str, ticket) -> bool:
        if ticket["pr_url"] and self._gh_missing() is None:
            found = pulls.state(ticket["worktree_path"] or repo, ticket["pr_url"])
            if isinstance(found, str):
                return False
            state = found.get("state")
            if state == "MERGED":
                return review.merged(self.conn, ticket["id"], f"merged {found.get('mergedAt') or ''}".strip())
            if state != ticket["pr_state"]:
                closed = "The pull request was closed without merging; the ticket stays in review." \
                    if state == "CLOSED" else None
                review.pull_request_state(self.conn, ticket["id"], str(state), closed)
            return False
        if ticket["review_head"] and branches.contains(repo, base, ticket["review_head"]):
            return review.merged(self.conn, ticket["id"], f"merged: its commits are on {base}")
        return False

    def _conflicts(self, repo: str, base: str, ticket) -> None:
        found = branches.conflicts(repo, base, ticket["branch"])
        if isinstance(found, list) and found:
            shown = ", ".join(found[:5]) + (f" and {len(found) - 5} more" if len(found) > 5 else "")
            review.queue_rebase(self.conn, ticket["id"], f"{base} moved and {ticket['branch']} no longer merges "
                                                         f"cleanly (conflicts in {shown}) — a rebase run is queued.")
