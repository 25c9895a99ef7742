"""Pull requests through the GitHub CLI (gh), run in the ticket's worktree so it
knows the repository from its remotes. Every answer is a value: gh missing, not
signed in or failing is said in words for the run log."""

import json
import os
import shutil

from corvela.lib import branches, proc

GH_TIMEOUT_S = 60.0


def _gh(worktree: str, *args: str) -> proc.Outcome:
    return proc.run(["gh", *args], cwd=os.path.expanduser(worktree), timeout=GH_TIMEOUT_S)


def unavailable() -> str | None:
    """Why no pull request can be opened from here, or None."""
    if shutil.which("gh", path=os.environ.get("PATH")) is None:
        return "gh is not installed or not on PATH"
    status = proc.run(["gh", "auth", "status"], timeout=GH_TIMEOUT_S)
    if not status.ok:
        return f"gh is not signed in ({branches.scrub(proc.last_line(status.output)) or 'gh auth status failed'}) " \
               "— run gh auth login"
    return None


def _view(worktree: str, which: str) -> dict | str:
    out = _gh(worktree, "pr", "view", which, "--json", "url,state,mergedAt")
    if not out.ok:
        return branches.scrub(proc.last_line(out.output) or f"gh exited with {out.code}")
    try:
        found = json.loads(out.output)
    except ValueError:
        return "gh answered something that is not JSON"
    return found if isinstance(found, dict) and isinstance(found.get("url"), str) else "gh answered no pull request"


def open_for(worktree: str, branch: str, base: str, title: str, body: str) -> tuple[str, bool] | str:
    """(URL, whether it was opened now) of the branch's open pull request, opening
    one against `base` when there is none; or why it could not be done."""
    found = _view(worktree, branch)
    if isinstance(found, dict) and found.get("state") == "OPEN":
        return found["url"], False
    made = _gh(worktree, "pr", "create", "--base", base, "--head", branch, "--title", title, "--body", body)
    if not made.ok:
        return branches.scrub(proc.last_line(made.output) or f"gh exited with {made.code}")
    url = proc.last_line(made.output)
    return (url, True) if url.startswith("http") else f"gh pr create answered {url[:200]!r} instead of an address"


def state(worktree: str, url: str) -> dict | str:
    """{"state": "OPEN" | "CLOSED" | "MERGED", "mergedAt": …} of a pull request, or why not known."""
    return _view(worktree, url)
