"""A launcher's children never outlive it. The launcher names itself in the
children's environment; each child asks to be sent SIGTERM when its parent dies
(Linux), or watches its parent elsewhere, and gives up at once when the launcher
is already gone by the time it starts. The children also hold the launcher's lock
(an inherited descriptor), so a new launcher cannot start while one of them is
still stopping."""

import ctypes
import os
import signal
import sys
import threading
import time
from collections.abc import Callable

LAUNCHER_PID = "CORVELA_LAUNCHER_PID"
PR_SET_PDEATHSIG = 1
WATCH_S = 1.0


def launcher_env(pid: int) -> dict[str, str]:
    return {LAUNCHER_PID: str(pid)}


def _death_signal() -> bool:
    """Asks the kernel for SIGTERM when the parent dies; False where there is no prctl."""
    try:
        prctl = ctypes.CDLL(None, use_errno=True).prctl
    except (AttributeError, OSError):
        return False
    return prctl(PR_SET_PDEATHSIG, signal.SIGTERM, 0, 0, 0) == 0


def watch(parent: int, getppid: Callable[[], int], sleep: Callable[[float], None],
          gone: Callable[[], None]) -> None:
    """Calls gone once the parent is no longer this process's parent."""
    while getppid() == parent:
        sleep(WATCH_S)
    gone()


def follow_launcher(name: str) -> bool:
    """Ties this child to the launcher that started it; False when that launcher is
    already gone, and the child should exit. A child started by hand runs untied."""
    raw = os.environ.get(LAUNCHER_PID, "")
    if not raw.isdigit():
        return True
    parent = int(raw)
    if not _death_signal():
        stop = lambda: os.kill(os.getpid(), signal.SIGTERM)
        threading.Thread(target=watch, args=(parent, os.getppid, time.sleep, stop), daemon=True).start()
    # Checked after asking for the signal: the launcher may have died before that.
    if os.getppid() != parent:
        print(f"{name}: the launcher that started it (pid {parent}) is gone — exiting", file=sys.stderr, flush=True)
        return False
    return True
