"""Serving run logs, and archiving those of runs that finished long ago: they are
compressed into the archive folder and answered with 410 from then on."""

import gzip
import os
import shutil
import sqlite3

from corvela.lib import clock, config, db
from corvela.lib.failure import GONE, Failure, not_found
from corvela.lib.runs.store import archive_path, stream_path

MAX_SERVED_LOG = 2 * 1024 * 1024


def read_log(conn: sqlite3.Connection, run_id: int) -> bytes | Failure:
    row = conn.execute("SELECT log_path, archived_at FROM runs WHERE id = ?", (run_id,)).fetchone()
    if row is None:
        return not_found(f"there is no run {run_id}")
    if row["archived_at"] is not None:
        days = f"{config.LOG_ARCHIVE_DAYS:g}"
        return Failure(GONE, f"The log of run {run_id} was archived on {row['archived_at'][:10]}: logs of runs that "
                             f"finished more than {days} days ago are kept compressed at {archive_path(run_id)} "
                             "and no longer shown here.")
    try:
        with open(row["log_path"], "rb") as f:
            size = f.seek(0, os.SEEK_END)
            if size <= MAX_SERVED_LOG:
                f.seek(0)
                return f.read()
            f.seek(size - MAX_SERVED_LOG)
            tail = f.read()
    except OSError:
        return b""
    cut = tail.find(b"\n") + 1
    return f"[… the first {size - MAX_SERVED_LOG + cut} bytes are in {row['log_path']}]\n".encode() + tail[cut:]


def archive_old(conn: sqlite3.Connection, now: float, age_days: float) -> int:
    """Compresses the logs of runs finished more than age_days ago. The archive is
    written completely before the row says so, and the plain log goes last."""
    cutoff = clock.stamp(now - age_days * 86400)
    rows = conn.execute("SELECT id, log_path FROM runs WHERE archived_at IS NULL AND finished_at IS NOT NULL "
                        "AND finished_at < ?", (cutoff,)).fetchall()
    for row in rows:
        os.makedirs(config.ARCHIVE_DIR, exist_ok=True)
        target = archive_path(row["id"])
        try:
            with open(row["log_path"], "rb") as src, gzip.open(target + ".tmp", "wb") as out:
                shutil.copyfileobj(src, out)
            os.replace(target + ".tmp", target)
        except FileNotFoundError:
            pass
        with db.transaction(conn):
            conn.execute("UPDATE runs SET archived_at = ? WHERE id = ?", (clock.stamp(now), row["id"]))
        # The raw events are for diagnosing a recent run; the log keeps what they said.
        for path in (row["log_path"], stream_path(row["id"])):
            try:
                os.unlink(path)
            except OSError:
                pass
    return len(rows)
