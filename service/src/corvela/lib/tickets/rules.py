"""What a ticket may hold and how it may move."""

import os

from corvela.lib import agents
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

EDITABLE = ("status", "title", "repo_path", "priority", "instructions", "agent", "params", "type", "pr_url", "prd_id")


def is_id(value) -> bool:
    """A stored identifier: a positive integer that SQLite and JavaScript both hold exactly."""
    return type(value) is int and 0 < value < 2**53


def _text(key: str, value, limit: int, required: bool = False) -> str | Failure:
    if value is None and not required:
        value = ""
    if not isinstance(value, str):
        return invalid(f"{key} must be a text")
    if len(value) > limit:
        return invalid(f"{key} is longer than {limit} characters")
    if "\x00" in value:
        return invalid(f"{key} contains a NUL character")
    if required and not value.strip():
        return invalid(f"{key} must not be empty")
    return value


def check_field(key: str, value) -> object | Failure:
    """The stored form of one field, or why it cannot be stored."""
    match key:
        case "title":
            text = _text(key, value, MAX_TITLE, required=True)
            return text if isinstance(text, Failure) else text.strip()
        case "instructions":
            return _text(key, value, MAX_TEXT)
        case "pr_url":
            return _text(key, value, MAX_SHORT)
        case "repo_path":
            text = _text(key, value, MAX_SHORT, required=True)
            if isinstance(text, Failure):
                return text
            text = text.strip()
            if not os.path.isabs(os.path.expanduser(text)):
                return invalid(f"repo_path must be an absolute path, got {text!r}")
            return text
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
            if value and agents.find(value) is None:
                names = ", ".join(a["name"] for a in agents.descriptors())
                return invalid(f"there is no agent {value!r} — choose one of {names}")
            return value
        case "params":
            if not isinstance(value, dict):
                return invalid("params must be an object such as {\"model\": \"...\", \"effort\": \"...\"}")
            for name, item in value.items():
                if not isinstance(item, str) or len(item) > MAX_SHORT:
                    return invalid(f"params.{name} must be a text")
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
