"""JSON from outside the service (request bodies, MCP messages, the settings
file), held to what the rest of the service can store and send back: standard
JSON only (no NaN or Infinity, no number too large for a float), a bounded depth,
and text that is valid Unicode, so nothing reaches SQLite or a file that later
cannot be read or answered."""

import json
import math

from corvela.lib.failure import BAD_REQUEST, Failure, invalid

MAX_DEPTH = 64


def _no_constant(name: str):
    raise ValueError(f"{name} is not a JSON value")


def _too_deep() -> Failure:
    return Failure(BAD_REQUEST, f"JSON nested more than {MAX_DEPTH} levels deep is not accepted")


def _bad_text(text: str) -> bool:
    try:
        text.encode("utf-8")
    except UnicodeEncodeError:
        return True
    return False


def check(value) -> Failure | None:
    """Why a parsed value cannot be taken in, walking it without recursion."""
    pending = [(value, 1)]
    while pending:
        item, depth = pending.pop()
        if isinstance(item, str):
            if _bad_text(item):
                return invalid("text must be valid Unicode: a lone surrogate such as \\ud800 cannot be stored")
        elif isinstance(item, float):
            if not math.isfinite(item):
                return Failure(BAD_REQUEST, "a number is too large to be stored")
        elif isinstance(item, (dict, list)):
            if depth > MAX_DEPTH:
                return _too_deep()
            children = [*item.keys(), *item.values()] if isinstance(item, dict) else item
            pending.extend((child, depth + 1) for child in children)
    return None


def parse(data: bytes | str):
    """The parsed value, or a Failure: 400 for what is not JSON, 422 for invalid text."""
    try:
        value = json.loads(data, parse_constant=_no_constant)
    except RecursionError:
        return _too_deep()
    except (ValueError, UnicodeDecodeError) as e:
        return Failure(BAD_REQUEST, f"not valid JSON: {e}")
    problem = check(value)
    return problem if problem else value
