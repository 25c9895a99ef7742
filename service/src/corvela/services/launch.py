"""The launcher: `python -m corvela.services.launch` in the data directory starts
the worker, the API and the MCP server as its children (in its own process group,
so one signal to the group reaches all of them), restarts a child that crashes,
and on SIGTERM stops them all, records unfinished runs as interrupted and exits 0."""

import fcntl
import glob
import ipaddress
import os
import signal
import socket
import sqlite3
import sys
import threading
import time
from collections.abc import Callable

from corvela.lib import clock, config, db, disk, logfiles, privacy, proc
from corvela.lib.devices import registry as devices
from corvela.lib.runs import lifecycle
from corvela.lib.voice import voicelog
from corvela.services import lineage
from corvela.services.supervisor import Child, Supervisor

TICK_S = 0.2
# The board waits for the API alone: the worker and the MCP server start a moment
# after it takes connections, so that neither its start nor the board's first
# requests share a busy machine's processors with theirs (nothing needs them that
# soon: the MCP server serves the worker's agents). Should the API not come up,
# they start after its patience all the same.
OTHERS_AFTER_API_S = 1.0
API_PATIENCE_S = 5.0
WAITING_TICK_S = 0.02
ROTATE_EVERY_S = 5.0
CHILDREN = (("api", "corvela.services.api"), ("worker", "corvela.services.worker"), ("mcp", "corvela.services.mcp"))
LOG_NAMES = ["supervisord.log"] + [f"{name}.log" for name, _ in CHILDREN]
LOCK_NAME = "launcher.lock"


class Log:
    """supervisord.log, plus the few lines worth showing in the desktop log."""

    def __init__(self, path: str):
        self._file = open(path, "a", encoding="utf-8", buffering=1)

    def __call__(self, line: str, show: bool = False) -> None:
        try:
            self._file.write(f"{clock.plain(clock.now())} {line}\n")
        except OSError:
            # A full disk loses a line of the log, never the launcher.
            pass
        if show:
            print(f"corvela: {line}", flush=True)


def _spawn_with(log_dir: str, lock, extra_env: dict[str, str]):
    """Children inherit the lock's descriptor: the lock is held until the last of them exits."""
    env = dict(os.environ) | lineage.launcher_env(os.getpid()) | extra_env

    def spawn(child: Child) -> proc.Process | str:
        try:
            out = open(os.path.join(log_dir, f"{child.name}.log"), "ab")
        except OSError as e:
            return e.strerror
        with out:
            return proc.start(child.argv, env=env, cwd=config.DATA_DIR, stdout=out, pass_fds=(lock.fileno(),))
    return spawn


def _lock(path: str):
    """Only one launcher per data directory, and none while children of an earlier
    one still run: two workers would share one queue."""
    handle = open(path, "a+")
    try:
        fcntl.flock(handle, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except OSError:
        handle.close()
        return None
    # Who holds it: the launcher's pid is its process group too, which a desktop that
    # finds an orphaned service (one whose desktop is gone) stops as a whole.
    handle.seek(0)
    handle.truncate()
    handle.write(f"{os.getpid()}\n")
    handle.flush()
    return handle


class AfterApi:
    """Whether the others may start: `after` seconds once the API's port took a
    connection, or once `patience` has run out without one."""

    def __init__(self, address: tuple[str, int], since: float, log: Callable[[str], None],
                 after: float = OTHERS_AFTER_API_S, patience: float = API_PATIENCE_S):
        self._address, self._since, self._log = address, since, log
        self._after, self._patience = after, patience
        self._start_at: float | None = None

    def __call__(self, now: float) -> bool:
        if self._start_at is None:
            if now - self._since >= self._patience:
                self._log(f"the api took no connection within {self._patience:g} s — starting the others all the same")
                self._start_at = now
            else:
                try:
                    socket.create_connection(self._address, timeout=0.1).close()
                except OSError:
                    return False
                self._start_at = now + self._after
        return now >= self._start_at


def _api_address() -> tuple[str, int]:
    """Where the launcher reaches its API: an API on every address answers on loopback."""
    host = config.HOST if ipaddress.ip_address(config.API_HOST).is_unspecified else config.API_HOST
    return host, config.API_PORT


def _kept() -> tuple[list[str], list[str]]:
    """What the service keeps, for privacy.prepare: the paths tightened alone, and
    the folders only the service writes."""
    alone = [config.DB_PATH + suffix for suffix in ("", "-wal", "-shm", "-journal")]
    alone += [config.SETTINGS_PATH, *glob.glob(glob.escape(config.SETTINGS_PATH) + ".bad-*"),
              config.LOCAL_TOKEN_PATH, os.path.join(config.DATA_DIR, LOCK_NAME), config.WORKTREE_DIR,
              config.PROCESS_LOG_DIR]
    alone += [os.path.join(config.PROCESS_LOG_DIR, name)
              for name in [*LOG_NAMES, *map(logfiles.rotated, LOG_NAMES), *voicelog.FILE_NAMES]]
    return alone, [config.PRD_DIR, config.RUN_LOG_DIR]


def _follow_desktop(log: Log, stopping: threading.Event) -> None:
    """The desktop that started the service may be killed outright, with no chance
    to stop it: the service then stops itself rather than live on without it. Its
    parent is watched rather than signalled by the kernel, which would signal on the
    end of the desktop's thread that started it, not of the desktop."""
    desktop = os.getppid()

    def gone() -> None:
        log(f"the desktop that started it (pid {desktop}) is gone — stopping", show=True)
        stopping.set()

    threading.Thread(target=lineage.watch, args=(desktop, os.getppid, time.sleep, gone), name="desktop-watch",
                     daemon=True).start()


def _unusable(error: BaseException) -> str:
    """Why the data directory cannot be used, in one line."""
    problem = disk.problem(error)
    if problem is not None:
        return f"cannot start: {problem.detail}"
    detail = f"{error.strerror} ({error.filename})" if isinstance(error, OSError) and error.strerror else str(error)
    return f"cannot start: {config.DATA_DIR} cannot be used as corvela's data directory: {detail}"


def main() -> int:
    user_env = privacy.restrict()
    log = None
    try:
        os.makedirs(config.DATA_DIR, exist_ok=True)
        os.makedirs(config.PROCESS_LOG_DIR, exist_ok=True)
        log = Log(os.path.join(config.PROCESS_LOG_DIR, LOG_NAMES[0]))
        lock = _lock(os.path.join(config.DATA_DIR, LOCK_NAME))
        if lock is None:
            log(f"another launcher, or a child of an earlier one that is still stopping, serves {config.DATA_DIR} "
                "— this one exits", show=True)
            return 1
        removed = privacy.prepare(config.DATA_DIR, *_kept())
        if removed:
            log(f"removed {removed} half-written files left by an earlier crash")
        conn = db.connect()
        found = lifecycle.interrupt_running(conn, "the service stopped while it ran", only_worker_owned=True)
        if found:
            log(f"{found} runs left running by an earlier stop were marked interrupted", show=True)
        devices.ensure_local_token(config.AUTH_TOKEN)
    except (OSError, sqlite3.Error) as e:
        line = _unusable(e)
        print(f"corvela: {line}", file=sys.stderr, flush=True)
        if log is not None:
            try:
                log(line)
            except OSError:
                pass
        return 1
    stopping = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stopping.set())
    signal.signal(signal.SIGINT, lambda *_: stopping.set())
    if config.PACKAGED:
        _follow_desktop(log, stopping)

    after_api = AfterApi(_api_address(), time.monotonic(), log)
    children = [Child(name, [sys.executable, "-m", module], waits_for=None if name == "api" else after_api)
                for name, module in CHILDREN]
    supervisor = Supervisor(children, _spawn_with(config.PROCESS_LOG_DIR, lock, user_env), time.monotonic, log)
    log(f"starting in {config.DATA_DIR}: api on {config.API_HOST}:{config.API_PORT}, mcp on port {config.MCP_PORT}",
        show=True)
    if config.API_HOST != config.HOST:
        log(f"the api answers other devices at {config.API_HOST} (CORVELA_API_HOST); each needs a device token, "
            f"and pairing links point at {config.PUBLIC_URL}", show=True)
    logs = [os.path.join(config.PROCESS_LOG_DIR, name) for name in LOG_NAMES]
    next_rotation = 0.0
    while not stopping.is_set():
        supervisor.tick()
        if time.monotonic() >= next_rotation:
            next_rotation = time.monotonic() + ROTATE_EVERY_S
            for path in logs:
                if logfiles.rotate_if_large(path):
                    log(f"{os.path.basename(path)} passed {logfiles.MAX_BYTES // 2**20} MB: its lines so far are "
                        f"in {os.path.basename(logfiles.rotated(path))}")
        stopping.wait(WAITING_TICK_S if supervisor.waiting() else TICK_S)

    log("SIGTERM: stopping the worker, the api and the mcp server", show=True)
    supervisor.stop(config.STOP_TIMEOUT, time.sleep)
    interrupted = lifecycle.interrupt_running(conn, "corvela was stopped while it ran")
    if interrupted:
        log(f"{interrupted} runs still running were marked interrupted")
    log("stopped", show=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
