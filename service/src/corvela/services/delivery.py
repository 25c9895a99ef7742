"""What follows a successful run: what the agent left uncommitted is committed on
the ticket's branch, the branch is pushed when the repository has a remote, and a
pull request is opened (or found) when gh is signed in. None of it can fail the
run but an unfinished rebase: anything missing or failing is said in the run log,
the ticket goes to review on its local branch, and the next run tries again."""

import os

from corvela.lib import branches, pulls
from corvela.lib.tickets import review


class Delivered:
    def __init__(self, failure: str | None = None, head: str | None = None, pr_url: str | None = None):
        self.failure, self.head, self.pr_url = failure, head, pr_url


def _body(ticket, summary: str) -> str:
    instructions = ticket["instructions"].strip() or "(no instructions)"
    return f"{instructions}\n\n---\n\n{summary}"


def deliver(conn, ticket, kind: str, branch: str, worktree: str, summary: str, note) -> Delivered:
    """Runs with the repository's lock held, so the review watch's git commands never
    run beside these. `note` writes one line to the run log."""
    repo = os.path.expanduser(ticket["repo_path"])
    with branches.lock(repo):
        done = _deliver(conn, ticket, kind, branch, worktree, summary, note, repo)
    if done.head:
        review.delivered(conn, ticket["id"], done.head, done.pr_url)
    return done


def _deliver(conn, ticket, kind, branch, worktree, summary, note, repo) -> Delivered:
    if kind == "rebase" and branches.rebase_in_progress(worktree):
        return Delivered("the agent left the rebase unfinished — finish it in the worktree or move the ticket "
                         "to ready to try again")
    title = f"#{ticket['id']} {ticket['title']}"
    if branches.has_changes(worktree):
        committed = branches.commit_all(worktree, title)
        if committed.ok:
            note(f"committed the changes the agent left uncommitted as \"{title}\"")
        else:
            note(f"could not commit the changes the agent left: {branches.said(committed)} — they stay "
                 f"uncommitted in {worktree}")
    remote = branches.remote(repo)
    base = branches.default_branch(repo, remote)
    ahead = branches.ahead(worktree, base)
    if ahead == 0:
        note(f"no changes: {branch} has no commits beyond {base}")
        review.note(conn, ticket["id"], f"The {kind} run made no changes: {branch} has no commits beyond {base}.")
        return Delivered()
    head = branches.head(worktree)
    if remote is None:
        note(f"not pushed: {repo} has no remote — the work is on the local branch {branch}")
        return Delivered(head=head)
    pushed = branches.push(worktree, remote, branch, force=kind == "rebase")
    if not pushed.ok:
        note(f"not pushed: git push to {remote} failed: {branches.said(pushed)} — the next run tries again")
        return Delivered(head=head)
    note(f"pushed {branch} to {remote}" + (" (replacing what was there, as it was rebased)" if kind == "rebase" else ""))
    why_not = pulls.unavailable()
    if why_not:
        note(f"no pull request: {why_not}")
        return Delivered(head=head)
    opened = pulls.open_for(worktree, branch, branches.short_name(base, remote), title, _body(ticket, summary))
    if isinstance(opened, str):
        note(f"no pull request: gh failed: {opened} — the next run tries again")
        return Delivered(head=head)
    url, new = opened
    note(f"opened the pull request {url}" if new else f"the pull request {url} has the new commits")
    return Delivered(head=head, pr_url=url)
