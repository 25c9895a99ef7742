"""A full or read-only disk in words a person can act on: what the service could
not write, and what to do about it. Everything else is not a disk problem."""

import errno
import sqlite3

from corvela.lib import config
from corvela.lib.failure import Failure

INSUFFICIENT_STORAGE = 507
UNAVAILABLE = 503


def problem(error: BaseException) -> Failure | None:
    where = config.DATA_DIR
    full = Failure(INSUFFICIENT_STORAGE, f"the disk holding {where} is full — free some space and try again")
    read_only = Failure(UNAVAILABLE, f"{where} is on a read-only disk, so nothing can be saved — make it writable "
                                     "and restart corvela")
    if isinstance(error, OSError):
        if error.errno in (errno.ENOSPC, errno.EDQUOT):
            return full
        if error.errno == errno.EROFS:
            return read_only
    if isinstance(error, sqlite3.OperationalError):
        text = str(error).lower()
        if "disk is full" in text:
            return full
        if "readonly" in text or "read-only" in text:
            return read_only
    return None
