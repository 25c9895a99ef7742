"""Which route answers which method and path: its handler and what the request
must bring (a token, a body within a limit, a WebSocket upgrade)."""

import re

from corvela.services.api import devices, prds, runs, setup, tickets, voice
from corvela.services.api.http import Route

_ID = r"(\d{1,15})"

ROUTES = [(re.compile(route.pattern.replace(r"(\d+)", _ID) + r"\Z"), route)
          for route in tickets.ROUTES + prds.ROUTES + devices.ROUTES + setup.ROUTES + runs.ROUTES + voice.ROUTES]


def find(method: str, path: str) -> tuple[Route | None, list[int] | list[str]]:
    """(the route, the ids in the path), or (None, the methods the path allows). A
    WebSocket's path is no endpoint for other methods: they find nothing there."""
    allowed = []
    for pattern, route in ROUTES:
        match = pattern.match(path)
        if match:
            if route.method == method:
                return route, [int(g) for g in match.groups()]
            if not route.websocket:
                allowed.append(route.method)
    return None, allowed
