"""The data and log directories are the user's alone: the database, settings,
tokens, PRDs and run logs say what the user works on. The service creates
everything under a 077 umask and tightens what an older version or a hand left
open; the commands it runs for the user (agents, git) get the user's own umask
back, so what they write in repositories is as the user would write it."""

import os
import re
import stat
from collections.abc import Iterable

PRIVATE_UMASK = 0o077
USER_UMASK = "CORVELA_USER_UMASK"
# Left by a write that never finished: files.write_atomic's (tempfile's names) and the log archive's.
_HALF_WRITTEN = re.compile(r"\.tmp-[a-z0-9_]{8}|.*\.log\.gz\.tmp")


def restrict() -> dict[str, str]:
    """Makes this process create private files; answers the environment that hands
    the user's umask on to the children."""
    user = os.umask(PRIVATE_UMASK)
    return {USER_UMASK: oct(user)}


def user_umask() -> int:
    """The umask for commands run for the user; -1 (keep this process's) when unknown."""
    try:
        value = int(os.environ.get(USER_UMASK, ""), 8)
    except ValueError:
        return -1
    return value if 0 <= value <= 0o777 else -1


def _tighten(path: str) -> None:
    """Takes group and other access away, keeping the user's own; a link is left
    alone, as chmod would follow it."""
    try:
        st = os.stat(path, follow_symlinks=False)
        if not stat.S_ISLNK(st.st_mode) and st.st_mode & 0o077:
            os.chmod(path, stat.S_IMODE(st.st_mode) & 0o700)
    except OSError:
        pass


def _remove_if_half_written(path: str) -> int:
    try:
        if _HALF_WRITTEN.fullmatch(os.path.basename(path)) and stat.S_ISREG(os.lstat(path).st_mode):
            os.unlink(path)
            return 1
    except OSError:
        pass
    return 0


def prepare(data_dir: str, alone: Iterable[str], trees: Iterable[str]) -> int:
    """Takes group and other access away from what the service keeps, and removes
    half-written files a crash left behind; the launcher calls this under its lock,
    before any other process uses them. `alone` are files and folders tightened by
    themselves (the log directory may hold the desktop's log, worktrees are the
    user's tools' work); `trees` are folders only the service writes, tightened
    throughout. Nothing else in the data directory is touched: it may hold the
    desktop's runtime environment, or be a folder of the user's. Answers how many
    leftovers were removed."""
    _tighten(data_dir)
    removed = 0
    with os.scandir(data_dir) as entries:
        for entry in entries:
            removed += _remove_if_half_written(entry.path)
    for path in alone:
        _tighten(path)
    for tree in trees:
        _tighten(tree)
        for root, dirs, names in os.walk(tree):
            for name in dirs:
                _tighten(os.path.join(root, name))
            for name in names:
                path = os.path.join(root, name)
                if _remove_if_half_written(path):
                    removed += 1
                else:
                    _tighten(path)
    return removed
