"""Errors as values: an operation that cannot do what was asked returns a Failure
whose detail a person can act on; the API turns it into a status and a body."""

BAD_REQUEST = 400
NOT_FOUND = 404
CONFLICT = 409
GONE = 410
LENGTH_REQUIRED = 411
TOO_LARGE = 413
INVALID = 422
TOO_MANY = 429


class Failure:
    """A plain class rather than a dataclass: this module is imported by the desktop's
    quick queries, and dataclasses drags in half the standard library."""

    __slots__ = ("status", "detail")

    def __init__(self, status: int, detail: str):
        self.status = status
        self.detail = detail

    def __eq__(self, other) -> bool:
        return isinstance(other, Failure) and (self.status, self.detail) == (other.status, other.detail)

    def __repr__(self) -> str:
        return f"Failure({self.status}, {self.detail!r})"


def invalid(detail: str) -> Failure:
    return Failure(INVALID, detail)


def not_found(detail: str) -> Failure:
    return Failure(NOT_FOUND, detail)


def conflict(detail: str) -> Failure:
    return Failure(CONFLICT, detail)
