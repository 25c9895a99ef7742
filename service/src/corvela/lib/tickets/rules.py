"""What a ticket may hold and how it may move."""

import json
import os

from corvela.lib import text
from corvela.lib.agents import catalog
from corvela.lib.failure import Failure, conflict, invalid

STATUSES = ("backlog", "ready", "in_progress", "in_review", "blocked", "done", "cancelled")
TYPES = ("feature", "bug", "chore")
# The transitions a person may make; in_progress, in_review and blocked are the worker's.
MOVES = {
    "backlog": ("ready", "cancelled"),
    "ready": ("backlog", "cancelled"),
    "in_progress": ("cancelled",),
    "in_review": ("done", "ready", "cancelled"),
    "blocked": ("ready", "backlog", "cancelled"),
    "done": (),
    "cancelled": ("backlog", "ready"),
}
# A dependency stops holding its dependants back once it reaches one of these.
RESOLVED = ("in_review", "done", "cancelled")
CREATE_STATUSES = ("backlog", "ready")
MAX_TITLE = 300
MAX_TEXT = 200_000
MAX_SHORT = 2_000
# Every ticket summary carries its params and the board polls the whole list.
MAX_PARAMS = 4096
MAX_PARAM_NAME = 100

EDITABLE = ("status", "title", "repo_path", "priority", "instructions", "agent", "params", "type", "pr_url", "prd_id")


def is_id(value) -> bool:
    """A stored identifier: a positive integer that SQLite and JavaScript both hold exactly."""
    return type(value) is int and 0 < value < 2**53


def check_field(key: str, value) -> object | Failure:
    """The stored form of one field, or why it cannot be stored."""
    match key:
        case "title":
            title = text.check(key, value, MAX_TITLE, required=True)
            return title if isinstance(title, Failure) else title.strip()
        case "instructions":
            return text.check(key, value, MAX_TEXT)
        case "pr_url":
            return text.check(key, value, MAX_SHORT)
        case "repo_path":
            path = text.check(key, value, MAX_SHORT, required=True)
            if isinstance(path, Failure):
                return path
            path = path.strip()
            if not os.path.isabs(os.path.expanduser(path)):
                return invalid(f"repo_path must be an absolute path, got {path!r}")
            return path
        case "status":
            if value not in STATUSES:
                return invalid(f"status must be one of {', '.join(STATUSES)}")
            return value
        case "type":
            if value not in TYPES:
                return invalid(f"type must be one of {', '.join(TYPES)}")
            return value
        case "priority":
            if type(value) is not int or value not in (1, 2, 3):
                return invalid("priority must be 1 (high), 2 (normal) or 3 (low)")
            return value
        case "agent":
            if not isinstance(value, str):
                return invalid("agent must be a text")
            if value and catalog.find(value) is None:
                names = ", ".join(a["name"] for a in catalog.available())
                return invalid(f"there is no agent {value!r} — choose one of {names}")
            return value
        case "params":
            if not isinstance(value, dict):
                return invalid("params must be an object such as {\"model\": \"...\", \"effort\": \"...\"}")
            for name, item in value.items():
                if not name or len(name) > MAX_PARAM_NAME or "\x00" in name:
                    return invalid(f"params names must be non-empty texts of at most {MAX_PARAM_NAME} characters")
                if not isinstance(item, str) or len(item) > MAX_SHORT:
                    return invalid(f"params.{name} must be a text")
            if len(json.dumps(value).encode()) > MAX_PARAMS:
                return invalid(f"params take at most {MAX_PARAMS} bytes as JSON")
            return value
        case "prd_id":
            if value is not None and not is_id(value):
                return invalid("prd_id must be a PRD id or null")
            return value
    return invalid(f"{key} cannot be set on a ticket")


def check_move(current: str, target: str) -> Failure | None:
    if target == current or target in MOVES.get(current, ()):
        return None
    allowed = ", ".join(MOVES.get(current, ())) or "nothing — it is finished"
    return conflict(f"a ticket in {current} cannot move to {target}; it can move to {allowed}")
