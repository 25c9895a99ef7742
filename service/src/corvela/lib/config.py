"""Settings read from the environment, when first asked for: importing this module
reads nothing, so a tool that serves another data directory (the fixture seeder)
says which before anything is read, and a bad value fails where it is used. The
desktop starts a Python process per query, so reading stays cheap and inert.

`config.current()` is the configuration of this process; `config.API_PORT`,
`config.DATA_DIR` and the other upper-case names are its fields, as the desktop's
queries and the rest of the service read them."""

import ipaddress
import os
from collections import namedtuple
from collections.abc import Mapping

HOST = "127.0.0.1"
DEFAULT_API_PORT = 8710
# The folder of the data directory that holds the processes' logs unless the log directory is given.
LOG_DIR_NAME = "logs"


class _Reader:
    """Values of one environment, checked; a bad value raises ValueError naming the variable."""

    def __init__(self, environ: Mapping[str, str]):
        self.environ = environ

    def text(self, name: str, default: str = "") -> str:
        return self.environ.get(name, "").strip() or default

    def number(self, name: str, default: float, low: float, high: float) -> float:
        raw = self.text(name)
        if not raw:
            return default
        try:
            value = float(raw)
        except ValueError:
            raise ValueError(f"{name} must be a number, got {raw!r}") from None
        if not low <= value <= high:
            raise ValueError(f"{name} must be between {low:g} and {high:g}, got {raw!r}")
        return value

    def port(self, name: str, default: int) -> int:
        return int(self.number(name, default, 1, 65535))

    def listen_address(self, name: str, default: str) -> str:
        """An IPv4 address of this machine to listen on."""
        raw = self.text(name)
        if not raw:
            return default
        try:
            return str(ipaddress.IPv4Address(raw))
        except ValueError:
            raise ValueError(f"{name} must be an IPv4 address of this machine, such as 192.168.1.20, "
                             f"got {raw!r}") from None

    def names(self, name: str, default: str = "") -> tuple[str, ...]:
        return tuple(part.strip() for part in self.text(name, default).split(",") if part.strip())


def _public_url(explicit: str, listen: str, port: int) -> str:
    """Where other devices reach the board: CORVELA_PUBLIC_URL, else the address the
    API was opened on beyond loopback. The wildcard address names no single one to
    put in a link."""
    if explicit:
        return explicit
    if listen == HOST:
        return ""
    if ipaddress.IPv4Address(listen).is_unspecified:
        raise ValueError(f"CORVELA_API_HOST {listen} listens on every address of this machine — "
                         "set CORVELA_PUBLIC_URL to the one phones should use")
    return f"http://{listen}:{port}"


_FIELDS = ("PACKAGED", "API_PORT", "MCP_PORT", "API_HOST", "DATA_DIR", "PROCESS_LOG_DIR", "DIST_DIR", "PUBLIC_URL", "AUTH_TOKEN",
           "AGENT_COMMAND", "AGENT_MODELS", "AGENT_EFFORTS", "DEMO_SECONDS", "RUN_TIMEOUT", "WORKER_POLL",
           "LOG_ARCHIVE_DAYS", "REVIEW_INTERVAL", "PAIR_CODE_TTL", "MAX_BODY", "STOP_TIMEOUT")


# A named tuple rather than a dataclass: the desktop's quick queries import this
# module, and dataclasses costs them more than the rest of the query.
class Config(namedtuple("Config", _FIELDS)):
    """One process's settings; the paths in the data directory follow from DATA_DIR."""

    __slots__ = ()

    @property
    def DB_PATH(self) -> str:
        return os.path.join(self.DATA_DIR, "corvela.db")

    @property
    def SETTINGS_PATH(self) -> str:
        return os.path.join(self.DATA_DIR, "settings.json")

    @property
    def LOCAL_TOKEN_PATH(self) -> str:
        return os.path.join(self.DATA_DIR, "local-token")

    @property
    def PRD_DIR(self) -> str:
        return os.path.join(self.DATA_DIR, "prds")

    @property
    def RUN_LOG_DIR(self) -> str:
        return os.path.join(self.DATA_DIR, "run-logs")

    @property
    def ARCHIVE_DIR(self) -> str:
        return os.path.join(self.RUN_LOG_DIR, "archive")

    @property
    def WORKTREE_DIR(self) -> str:
        return os.path.join(self.DATA_DIR, "worktrees")


def load(environ: Mapping[str, str], cwd: str) -> Config:
    """The configuration an environment describes; the data directory defaults to cwd."""
    read = _Reader(environ)
    api_port = read.port("CORVELA_API_PORT", DEFAULT_API_PORT)
    api_host = read.listen_address("CORVELA_API_HOST", HOST)
    absolute = lambda path: os.path.normpath(os.path.join(cwd, path))
    data_dir = absolute(read.text("CORVELA_DATA_DIR") or cwd)
    return Config(
        # Started by the desktop app, whose end ends the service.
        PACKAGED=read.text("CORVELA_PACKAGED") == "1",
        API_PORT=api_port,
        # Beside the API's port unless set, so services started on different API ports never share it.
        MCP_PORT=read.port("CORVELA_MCP_PORT", api_port + 2 if api_port <= 65533 else api_port - 2),
        # Opt-in: the API (and only the API) listens where other devices can reach it.
        API_HOST=api_host,
        DATA_DIR=data_dir,
        PROCESS_LOG_DIR=absolute(read.text("CORVELA_PROCESS_LOG_DIR") or os.path.join(data_dir, LOG_DIR_NAME)),
        DIST_DIR=read.text("CORVELA_DIST_DIR"),
        PUBLIC_URL=_public_url(read.text("CORVELA_PUBLIC_URL").rstrip("/"), api_host, api_port),
        AUTH_TOKEN=read.text("CORVELA_AUTH_TOKEN"),
        AGENT_COMMAND=read.text("CORVELA_AGENT_COMMAND"),
        AGENT_MODELS=read.names("CORVELA_AGENT_MODELS", "default"),
        AGENT_EFFORTS=read.names("CORVELA_AGENT_EFFORTS"),
        DEMO_SECONDS=read.number("CORVELA_DEMO_SECONDS", 6.0, 0.0, 3600.0),
        RUN_TIMEOUT=read.number("CORVELA_RUN_TIMEOUT", 3600.0, 1.0, 7 * 86400.0),
        WORKER_POLL=read.number("CORVELA_WORKER_POLL", 1.0, 0.05, 60.0),
        LOG_ARCHIVE_DAYS=read.number("CORVELA_LOG_ARCHIVE_DAYS", 30.0, 0.0, 36500.0),
        REVIEW_INTERVAL=read.number("CORVELA_REVIEW_INTERVAL", 60.0, 0.1, 86400.0),
        PAIR_CODE_TTL=read.number("CORVELA_PAIR_CODE_TTL", 300.0, 1.0, 86400.0),
        MAX_BODY=int(read.number("CORVELA_MAX_BODY", 1024 * 1024, 1024, 1024**3)),
        STOP_TIMEOUT=read.number("CORVELA_STOP_TIMEOUT", 20.0, 0.5, 40.0),
    )


_current: Config | None = None


def current() -> Config:
    """This process's configuration, read from its environment the first time it is asked for."""
    global _current
    if _current is None:
        _current = load(os.environ, os.getcwd())
    return _current


def use(config: Config) -> None:
    """Makes `config` this process's configuration, before anything reads it."""
    global _current
    _current = config


_NAMES = frozenset(_FIELDS) | frozenset(name for name, value in vars(Config).items() if isinstance(value, property))


def __getattr__(name: str):
    if name in _NAMES:
        return getattr(current(), name)
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")
