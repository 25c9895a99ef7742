"""The one rule for text a person or an agent hands the service (titles,
instructions, comments, paths): a bounded length and no NUL, which paths and
the tools that read these texts cannot carry."""

from corvela.lib.failure import Failure, invalid


def check(key: str, value, limit: int, required: bool = False) -> str | Failure:
    """The text as given, or why it cannot be stored; None counts as empty unless required."""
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
