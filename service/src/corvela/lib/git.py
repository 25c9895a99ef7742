"""Ticket workspaces: a branch per ticket and a git worktree for it under the data
directory, so a run never touches the user's own checkout."""

import os
import re
import shutil

from corvela.lib import branches, config, proc


def _fail(what: str, outcome: proc.Outcome) -> str:
    return f"{what}: {proc.last_line(outcome.output) or 'git exited with ' + str(outcome.code)}"


def branch_name(ticket_id: int, title: str) -> str:
    slug = re.sub(r"[^a-z0-9]+", "-", title.lower()).strip("-")[:40].strip("-")
    return f"corvela/{ticket_id}-{slug}" if slug else f"corvela/{ticket_id}"


def is_repository(path: str) -> bool:
    return proc.run(["git", "-C", path, "rev-parse", "--git-dir"], timeout=15).ok


def _start_point(repo: str) -> str:
    """Where a new ticket branch starts: the remote's default branch, freshly
    fetched, so its pull request holds only the ticket's work whatever branch the
    user's own checkout is on; without a remote, that checkout's branch."""
    remote = branches.remote(repo)
    if remote is None:
        return "HEAD"
    branches.fetch(repo, remote)
    start = branches.default_branch(repo, remote)
    return start if start.startswith(f"{remote}/") else "HEAD"


def prepare(repo_path: str, ticket_id: int, title: str, branch: str | None) -> tuple[str, str] | str:
    """(branch, worktree path), reusing what an earlier run made; or why not."""
    repo = os.path.expanduser(repo_path)
    if not os.path.isdir(repo):
        return f"the repository {repo_path} does not exist"
    if not is_repository(repo):
        return f"{repo_path} is not a git repository"
    branch = branch or branch_name(ticket_id, title)
    worktree = os.path.join(config.WORKTREE_DIR, f"{os.path.basename(os.path.normpath(repo))}-{ticket_id}")
    if os.path.exists(os.path.join(worktree, ".git")):
        return branch, worktree
    os.makedirs(config.WORKTREE_DIR, exist_ok=True)
    exists = proc.run(["git", "-C", repo, "rev-parse", "--verify", "--quiet", f"refs/heads/{branch}"], timeout=15)
    if exists.ok:
        added = proc.run(["git", "-C", repo, "worktree", "add", worktree, branch], timeout=120)
    else:
        added = proc.run(["git", "-C", repo, "worktree", "add", "--no-track", "-b", branch, worktree,
                          _start_point(repo)], timeout=120)
    if not added.ok:
        return _fail(f"could not create a worktree for {branch}", added)
    return branch, worktree


def remove_worktree(repo_path: str, worktree: str | None) -> str | None:
    """Removes a ticket's worktree (the branch stays). Only directories under the
    service's own worktree folder are ever deleted."""
    if not worktree:
        return None
    root = os.path.realpath(config.WORKTREE_DIR)
    target = os.path.realpath(worktree)
    if os.path.commonpath([root, target]) != root or target == root:
        return f"{worktree} is not one of corvela's worktrees, so it was left alone"
    repo = os.path.expanduser(repo_path)
    removed = proc.run(["git", "-C", repo, "worktree", "remove", "--force", target], timeout=60)
    if removed.ok or not os.path.exists(target):
        return None
    shutil.rmtree(target, ignore_errors=True)
    proc.run(["git", "-C", repo, "worktree", "prune"], timeout=60)
    return None


def git_dirs(worktree: str) -> list[str]:
    """The git folders a commit in the worktree writes to: its own and the repository's."""
    found = []
    for which in ("--git-dir", "--git-common-dir"):
        out = proc.run(["git", "-C", worktree, "rev-parse", "--path-format=absolute", which], timeout=15)
        if out.ok and out.output and out.output not in found:
            found.append(out.output)
    return found
