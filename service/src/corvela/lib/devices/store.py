"""The desktop's own device token. It is kept in clear text in a file that only the
user can read, because the desktop must hand it to its board window; every other
device's token is stored only as its digest (see registry). Importing this module
reads nothing: the desktop runs a Python process for each query."""

from corvela.lib import config


def local_token() -> str:
    """The desktop's token, or the empty text until the API has written it."""
    try:
        with open(config.LOCAL_TOKEN_PATH, encoding="utf-8") as f:
            return f.read().strip()
    except OSError:
        return ""
