"""A ticket's branch on its way to review: what it holds beyond the default
branch, committing what an agent left behind, pushing it, and whether it still
merges cleanly. The worker and the review watch run in one process and take a
repository's lock around their git commands on it, so they never run two at once
on one repository."""

import os
import re
import threading

from corvela.lib import proc

GIT_TIMEOUT_S = 60.0
NETWORK_TIMEOUT_S = 120.0
_CREDENTIALS = re.compile(r"(\w+://)[^/@\s]+@")
_locks: dict[str, threading.Lock] = {}
_locks_lock = threading.Lock()


def lock(repo: str) -> threading.Lock:
    key = os.path.realpath(os.path.expanduser(repo))
    with _locks_lock:
        return _locks.setdefault(key, threading.Lock())


def scrub(text: str) -> str:
    """Output fit for a log: no user or token inside a remote's address."""
    return _CREDENTIALS.sub(r"\1***@", text)


def _git(where: str, *args: str, timeout: float = GIT_TIMEOUT_S) -> proc.Outcome:
    return proc.run(["git", "-C", os.path.expanduser(where), *args], timeout=timeout)


def said(outcome: proc.Outcome) -> str:
    """What a failed git command said, in one line fit for a log."""
    return scrub(proc.last_line(outcome.output) or f"git exited with {outcome.code}")


def remote(repo: str) -> str | None:
    """The remote to push to: origin, else the only one there is."""
    names = _git(repo, "remote").output.split()
    return "origin" if "origin" in names else (names[0] if len(names) == 1 else None)


def default_branch(repo: str, remote_name: str | None) -> str:
    """What a ticket branch is measured against: the remote's default branch when it
    is known, else the branch the repository's own checkout is on."""
    if remote_name:
        known = _git(repo, "symbolic-ref", "--quiet", "--short", f"refs/remotes/{remote_name}/HEAD")
        if known.ok and known.output:
            return known.output
    local = _git(repo, "symbolic-ref", "--quiet", "--short", "HEAD")
    branch = local.output if local.ok and local.output else "main"
    if remote_name and _git(repo, "rev-parse", "--verify", "--quiet", f"refs/remotes/{remote_name}/{branch}").ok:
        return f"{remote_name}/{branch}"
    return branch


def short_name(ref: str, remote_name: str | None) -> str:
    """A branch name as the remote knows it ("origin/main" → "main")."""
    return ref.removeprefix(f"{remote_name}/") if remote_name else ref


def has_changes(worktree: str) -> bool:
    return bool(_git(worktree, "status", "--porcelain").output)


def commit_all(worktree: str, message: str) -> proc.Outcome:
    added = _git(worktree, "add", "-A")
    return added if not added.ok else _git(worktree, "commit", "-q", "-m", message)


def ahead(worktree: str, base: str) -> int | None:
    """How many commits the worktree's branch has beyond `base`."""
    counted = _git(worktree, "rev-list", "--count", f"{base}..HEAD")
    return int(counted.output) if counted.ok and counted.output.isdigit() else None


def head(worktree: str) -> str | None:
    found = _git(worktree, "rev-parse", "HEAD")
    return found.output if found.ok else None


def rebase_in_progress(worktree: str) -> bool:
    for name in ("rebase-merge", "rebase-apply"):
        path = _git(worktree, "rev-parse", "--git-path", name).output
        if path and os.path.exists(os.path.join(os.path.expanduser(worktree), path)):
            return True
    return False


def push(worktree: str, remote_name: str, branch: str, force: bool) -> proc.Outcome:
    """Pushes the branch and sets its upstream; a rebased branch replaces the pushed
    one only if nobody else pushed to it meanwhile."""
    args = ["push", "--set-upstream", "--porcelain"] + (["--force-with-lease"] if force else [])
    return _git(worktree, *args, remote_name, f"HEAD:refs/heads/{branch}", timeout=NETWORK_TIMEOUT_S)


def fetch(repo: str, remote_name: str) -> proc.Outcome:
    return _git(repo, "fetch", "--quiet", "--prune", remote_name, timeout=NETWORK_TIMEOUT_S)


def conflicts(repo: str, base: str, branch: str) -> list[str] | str:
    """The files that conflict when `branch` is merged into `base` (none: it merges
    cleanly), worked out without touching any work tree; or why it cannot be told."""
    merged = _git(repo, "merge-tree", "--write-tree", "--name-only", "--no-messages", base, branch)
    if merged.code == 0:
        return []
    if merged.code == 1:
        return merged.output.splitlines()[1:] or ["(unknown files)"]
    return said(merged)


def contains(repo: str, base: str, commit: str) -> bool:
    return _git(repo, "merge-base", "--is-ancestor", commit, base).code == 0
