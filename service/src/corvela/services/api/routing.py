"""Which handler answers which method and path, and which need no token."""

import re

from corvela.services.api import devices, prds, runs, setup, tickets, voice

_ID = r"(\d{1,15})"


def _compile(table, open_: bool):
    return [(method, re.compile(pattern.replace(r"(\d+)", _ID) + r"\Z"), handler, open_)
            for method, pattern, handler in table]


ROUTES = (_compile(tickets.ROUTES + prds.ROUTES + devices.ROUTES + setup.ROUTES + runs.ROUTES + voice.ROUTES, False)
          + _compile(devices.OPEN_ROUTES, True))


def find(method: str, path: str):
    """(handler, ids, needs_token) for the request, or the methods the path allows."""
    allowed = []
    for route_method, pattern, handler, open_ in ROUTES:
        match = pattern.match(path)
        if match:
            if route_method == method:
                return handler, [int(g) for g in match.groups()], not open_
            allowed.append(route_method)
    return None, allowed, True
