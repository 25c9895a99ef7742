"""Agent programs on the service's PATH. A lookup is kept for a few seconds only,
so an agent installed or removed while the service runs shows up or goes away at
the next request after that; what a program says of itself (its version, its
help) is asked once per installed binary, as it cannot change without the file."""

import os
import shutil
import threading
import time
from collections.abc import Callable

from corvela.lib import proc

LOOKUP_TTL_S = 3.0
PROBE_TIMEOUT_S = 15.0


class Programs:
    def __init__(self, now: Callable[[], float] = time.monotonic,
                 search_path: Callable[[], str] = lambda: os.environ.get("PATH", ""),
                 run: Callable[[list[str]], proc.Outcome] = lambda argv: proc.run(argv, timeout=PROBE_TIMEOUT_S)):
        self._now, self._search_path, self._run = now, search_path, run
        self._lock = threading.Lock()
        self._found: dict[str, tuple[float, str | None]] = {}
        self._said: dict[tuple, str] = {}

    def which(self, name: str) -> str | None:
        """The program's full path when it can be run: a bare name is looked up on
        PATH, a path (~ allowed) is taken as it is."""
        now = self._now()
        with self._lock:
            hit = self._found.get(name)
            if hit is not None and now - hit[0] < LOOKUP_TTL_S:
                return hit[1]
        found = shutil.which(os.path.expanduser(name), path=self._search_path())
        found = os.path.abspath(found) if found else None
        with self._lock:
            self._found[name] = (now, found)
        return found

    def says(self, path: str, *args: str) -> str:
        """What `path args…` prints (its output, or the empty text when it fails),
        asked again only when the file changes."""
        try:
            st = os.stat(path)
        except OSError:
            return ""
        key = (path, args, st.st_mtime_ns, st.st_size, st.st_ino)
        with self._lock:
            if key in self._said:
                return self._said[key]
        outcome = self._run([path, *args])
        text = outcome.output if outcome.ok else ""
        with self._lock:
            self._said = {k: v for k, v in self._said.items() if k[:2] != key[:2]}
            self._said[key] = text
        return text


programs = Programs()
