"""The service processes' logs stay bounded: a log past its size is copied to
`<name>.1` (replacing the one before) and emptied in place. Its writers append
through descriptors the launcher opened, so the file is emptied rather than
renamed, and what they write next lands at its new end."""

import os
import shutil

MAX_BYTES = 4 * 1024 * 1024


def rotated(path: str) -> str:
    return path + ".1"


def rotate_if_large(path: str, max_bytes: int = MAX_BYTES) -> bool:
    try:
        if os.path.getsize(path) <= max_bytes:
            return False
        partial = rotated(path) + ".tmp"
        shutil.copyfile(path, partial)
        os.replace(partial, rotated(path))
        os.truncate(path, 0)
    except OSError:
        return False
    return True
