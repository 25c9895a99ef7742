"""/api/runs/{id}/log and /api/stats."""

from corvela.lib import clock, stats
from corvela.lib.failure import Failure
from corvela.lib.runs import logs
from corvela.services.api.http import Answer, Route


def run_log(ctx, req, conn, run_id: int):
    log = logs.read_log(conn, run_id)
    if isinstance(log, Failure):
        return log
    return Answer(200, log, "text/plain; charset=utf-8", {"Cache-Control": "no-store"})


def get_stats(ctx, req, conn):
    conn.execute("BEGIN")
    try:
        return stats.compute(conn, clock.now())
    finally:
        conn.execute("COMMIT")


ROUTES = [
    Route("GET", r"/api/runs/(\d+)/log", run_log),
    Route("GET", r"/api/stats", get_stats),
]
