"""The SQLite store in the data directory: WAL, a busy timeout so that the API,
the worker and the MCP server can write side by side, schema migrations keyed on
PRAGMA user_version, and explicit transactions for every change."""

import contextlib
import os
import sqlite3
import threading
from collections.abc import Callable, Iterator

from corvela.lib import config
from corvela.lib.failure import Failure
from corvela.lib.migrations import MIGRATIONS

BUSY_TIMEOUT_MS = 10_000
MAX_OPEN = 32
MAX_IDLE = 4
POOL_WAIT_S = 10.0


def _open(path: str) -> sqlite3.Connection:
    conn = sqlite3.connect(path, timeout=BUSY_TIMEOUT_MS / 1000, isolation_level=None, check_same_thread=False)
    conn.row_factory = sqlite3.Row
    conn.execute(f"PRAGMA busy_timeout = {BUSY_TIMEOUT_MS}")
    conn.execute("PRAGMA foreign_keys = ON")
    conn.execute("PRAGMA synchronous = FULL")
    return conn


def connect(path: str | None = None) -> sqlite3.Connection:
    """A read-write connection to a store that is migrated to the latest schema."""
    path = path or config.DB_PATH
    os.makedirs(os.path.dirname(path), exist_ok=True)
    conn = _open(path)
    if conn.execute("PRAGMA journal_mode").fetchone()[0].lower() != "wal":
        conn.execute("PRAGMA journal_mode = WAL")
    migrate(conn)
    return conn


def connect_existing(path: str | None = None) -> sqlite3.Connection | None:
    """A connection for the desktop's queries: never creates or migrates anything,
    None when there is no store yet or it predates the current schema."""
    path = path or config.DB_PATH
    if not os.path.exists(path):
        return None
    try:
        conn = sqlite3.connect(f"file:{path}?mode=ro", uri=True, timeout=BUSY_TIMEOUT_MS / 1000)
        conn.row_factory = sqlite3.Row
        if conn.execute("PRAGMA user_version").fetchone()[0] < len(MIGRATIONS):
            conn.close()
            return None
    except sqlite3.Error:
        return None
    return conn


def migrate(conn: sqlite3.Connection) -> None:
    """Brings the schema up to date; several processes may race here, so the version
    is read again under the write lock and each step commits on its own."""
    while conn.execute("PRAGMA user_version").fetchone()[0] < len(MIGRATIONS):
        with transaction(conn):
            version = conn.execute("PRAGMA user_version").fetchone()[0]
            if version >= len(MIGRATIONS):
                break
            for statement in MIGRATIONS[version]:
                conn.execute(statement)
            conn.execute(f"PRAGMA user_version = {version + 1}")


@contextlib.contextmanager
def transaction(conn: sqlite3.Connection) -> Iterator[sqlite3.Connection]:
    """BEGIN IMMEDIATE takes the write lock up front, so a read-then-write inside
    cannot fail half-way on a lock upgrade."""
    conn.execute("BEGIN IMMEDIATE")
    try:
        yield conn
    except BaseException:
        conn.execute("ROLLBACK")
        raise
    # A change that was refused inside (atomic) has rolled back already.
    if conn.in_transaction:
        conn.execute("COMMIT")


def atomic(conn: sqlite3.Connection, work: Callable[[sqlite3.Connection], object]):
    """Runs `work` in one transaction, rolled back when it answers a Failure, so a
    change that is refused half-way leaves nothing behind."""
    with transaction(conn):
        result = work(conn)
        if isinstance(result, Failure):
            conn.execute("ROLLBACK")
    return result


class Pool:
    """Connections handed to one thread at a time; the API's handler threads come and
    go with client connections, so connections are reused rather than reopened. At
    most `max_open` are open at once (a request waits a while for one, then is told
    the database is busy), and at most `max_idle` are kept between requests, so a
    burst of clients leaves no descriptors behind."""

    def __init__(self, path: str | None = None, max_open: int = MAX_OPEN, max_idle: int = MAX_IDLE,
                 wait_s: float = POOL_WAIT_S):
        self._path = path or config.DB_PATH
        self._slots = threading.BoundedSemaphore(max_open)
        self._max_idle, self._wait_s = max_idle, wait_s
        self._idle: list[sqlite3.Connection] = []
        self._lock = threading.Lock()
        connect(self._path).close()

    @contextlib.contextmanager
    def connection(self) -> Iterator[sqlite3.Connection]:
        if not self._slots.acquire(timeout=self._wait_s):
            raise sqlite3.OperationalError(f"all {MAX_OPEN} database connections are in use")
        try:
            with self._lock:
                conn = self._idle.pop() if self._idle else None
            conn = conn or _open(self._path)
            try:
                yield conn
            finally:
                if conn.in_transaction:
                    conn.execute("ROLLBACK")
                with self._lock:
                    keep = len(self._idle) < self._max_idle
                    if keep:
                        self._idle.append(conn)
                if not keep:
                    conn.close()
        finally:
            self._slots.release()
