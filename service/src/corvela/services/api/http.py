"""The HTTP plumbing of the API: requests and answers, JSON bodies with a size
limit, bearer tokens, CORS for the desktop's board (whose pages come from their
own origin), and errors as {"detail": ...}."""

import json
import urllib.parse
from collections.abc import Callable
from dataclasses import dataclass, field

from corvela.lib import payload
from corvela.lib.failure import Failure, invalid

# The board asks for the ticket list with If-None-Match and reads its ETag.
CORS_HEADERS = {
    "Access-Control-Allow-Origin": "*",
    "Access-Control-Allow-Headers": "authorization, content-type, if-none-match",
    "Access-Control-Expose-Headers": "ETag",
    "Access-Control-Allow-Methods": "GET, POST, PUT, PATCH, DELETE, OPTIONS",
    "Access-Control-Max-Age": "600",
}


@dataclass
class Answer:
    status: int
    body: bytes
    content_type: str = "application/json"
    headers: dict[str, str] = field(default_factory=dict)


def to_json(data) -> bytes:
    return json.dumps(data, ensure_ascii=False, separators=(",", ":")).encode("utf-8")


def json_answer(data, status: int = 200) -> Answer:
    return Answer(status, to_json(data))


def error(status: int, detail: str, headers: dict[str, str] | None = None) -> Answer:
    return Answer(status, to_json({"detail": detail}), headers=headers or {})


def failure(f: Failure) -> Answer:
    return error(f.status, f.detail)


@dataclass
class Request:
    method: str
    path: str
    query: dict[str, str]
    headers: dict[str, str]  # lower-case names
    body: bytes
    client: str
    identity: str | int | None = None

    def json(self):
        """The body as JSON (None for an empty body), or a Failure for a body the service cannot take."""
        if not self.body.strip():
            return None
        return payload.parse(self.body)

    def json_object(self):
        data = self.json()
        if isinstance(data, Failure):
            return data
        if not isinstance(data, dict):
            return invalid("the request body must be a JSON object")
        return data


@dataclass(frozen=True)
class Route:
    """What answers `method` on the paths `pattern` matches (a regular expression in
    which (\\d+) stands for an id), and what the request must bring: a token unless
    the route is open, a body within the API's limit or `body_limit` where that is
    larger; or, for a WebSocket, the upgrade, whose handler takes the connection
    over and checks its token itself."""
    method: str
    pattern: str
    handler: Callable
    open: bool = False
    body_limit: int | None = None
    websocket: bool = False


def bearer(headers: dict[str, str]) -> str:
    scheme, _, token = headers.get("authorization", "").strip().partition(" ")
    return token.strip() if scheme.lower() == "bearer" else ""


def split_target(target: str) -> tuple[str, dict[str, str]]:
    parts = urllib.parse.urlsplit(target)
    query = dict(urllib.parse.parse_qsl(parts.query, keep_blank_values=True))
    return parts.path, query
