"""Where runs and their files are, and which runs are in progress. Importing this
module opens nothing: the desktop runs a Python process to count running runs."""

import os
import sqlite3

from corvela.lib import config, db


def list_running_runs() -> list[dict]:
    """Runs in progress; the desktop counts them at quit. Reads only: no store, no runs."""
    conn = db.connect_existing()
    if conn is None:
        return []
    try:
        return [dict(r) for r in conn.execute("SELECT id, ticket_id, kind, started_at FROM runs WHERE status = 'running'")]
    except sqlite3.Error:
        return []
    finally:
        conn.close()


def log_path(run_id: int) -> str:
    return os.path.join(config.RUN_LOG_DIR, f"run-{run_id}.log")


def archive_path(run_id: int) -> str:
    return os.path.join(config.ARCHIVE_DIR, f"run-{run_id}.log.gz")


def prompt_path(run_id: int) -> str:
    return os.path.join(config.RUN_LOG_DIR, f"run-{run_id}.prompt")


def result_path(run_id: int) -> str:
    return os.path.join(config.RUN_LOG_DIR, f"run-{run_id}.result.json")


def stream_path(run_id: int) -> str:
    """The agent's raw event stream, kept beside the log for diagnosis."""
    return os.path.join(config.RUN_LOG_DIR, f"run-{run_id}.events.jsonl")


def mcp_config_path(run_id: int) -> str:
    """The agent's MCP configuration, with its run's token; removed when the run ends."""
    return os.path.join(config.RUN_LOG_DIR, f"run-{run_id}.mcp.json")


def run_files(log: str) -> list[str]:
    """Every file a run leaves, given its log path."""
    stem = log[:-len(".log")] if log.endswith(".log") else log
    name = os.path.basename(stem)
    return [log, stem + ".prompt", stem + ".result.json", stem + ".events.jsonl", stem + ".mcp.json",
            os.path.join(config.ARCHIVE_DIR, name + ".log.gz")]
