"""The voice endpoints are not part of this service yet; they say so plainly."""

from corvela.lib.failure import Failure

NOT_YET = 501


def not_available(ctx, req, conn):
    return Failure(NOT_YET, "voice is not available in this corvela service yet — the board, tickets, PRDs "
                            "and pairing work without it")


ROUTES = [
    (method, r"/api/voice(?:/.*)?", not_available) for method in ("GET", "POST", "PUT", "PATCH", "DELETE")
]
