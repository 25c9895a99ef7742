"""Time as the service stores it: UTC texts that sort as they compare."""

import datetime as _dt
import time


def now() -> float:
    return time.time()


def stamp(seconds: float | None = None) -> str:
    """ISO 8601 in UTC with a Z, e.g. 2025-05-01T09:30:00Z (what browsers parse as UTC)."""
    moment = _dt.datetime.fromtimestamp(now() if seconds is None else seconds, _dt.UTC)
    return moment.strftime("%Y-%m-%dT%H:%M:%SZ")


def parse(text: str) -> float | None:
    """Seconds since the epoch for a stored or fixture time text, None when unreadable."""
    try:
        moment = _dt.datetime.fromisoformat(text.strip().replace(" ", "T", 1).replace("Z", "+00:00"))
    except (AttributeError, ValueError):
        return None
    if moment.tzinfo is None:
        moment = moment.replace(tzinfo=_dt.UTC)
    return moment.timestamp()


def plain(seconds: float) -> str:
    """"YYYY-MM-DD HH:MM:SS" in UTC, the form device times are shown in."""
    return _dt.datetime.fromtimestamp(seconds, _dt.UTC).strftime("%Y-%m-%d %H:%M:%S")
