"""Settings read from the environment. Importing this module only reads os.environ:
the desktop starts a Python process per query, so it must stay cheap and inert."""

import ipaddress
import os


def _text(name: str, default: str = "") -> str:
    return os.environ.get(name, "").strip() or default


def _number(name: str, default: float, low: float, high: float) -> float:
    raw = _text(name)
    if not raw:
        return default
    try:
        value = float(raw)
    except ValueError:
        raise ValueError(f"{name} must be a number, got {raw!r}") from None
    if not low <= value <= high:
        raise ValueError(f"{name} must be between {low:g} and {high:g}, got {raw!r}")
    return value


def _port(name: str, default: int) -> int:
    return int(_number(name, default, 1, 65535))


def _listen_address(name: str, default: str) -> str:
    """An IPv4 address of this machine to listen on."""
    raw = _text(name)
    if not raw:
        return default
    try:
        return str(ipaddress.IPv4Address(raw))
    except ValueError:
        raise ValueError(f"{name} must be an IPv4 address of this machine, such as 192.168.1.20, got {raw!r}") from None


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


API_PORT = _port("CORVELA_API_PORT", 8710)
# Beside the API's port unless set, so services started on different API ports never share it.
MCP_PORT = _port("CORVELA_MCP_PORT", API_PORT + 2 if API_PORT <= 65533 else API_PORT - 2)
HOST = "127.0.0.1"
# Opt-in: the API (and only the API) listens where other devices can reach it.
API_HOST = _listen_address("CORVELA_API_HOST", HOST)

DATA_DIR = os.path.abspath(_text("CORVELA_DATA_DIR") or os.getcwd())
PROCESS_LOG_DIR = os.path.abspath(_text("CORVELA_PROCESS_LOG_DIR") or os.path.join(DATA_DIR, "logs"))
DIST_DIR = _text("CORVELA_DIST_DIR")
PUBLIC_URL = _public_url(_text("CORVELA_PUBLIC_URL").rstrip("/"), API_HOST, API_PORT)
AUTH_TOKEN = _text("CORVELA_AUTH_TOKEN")

AGENT_COMMAND = _text("CORVELA_AGENT_COMMAND")
AGENT_MODELS = [m.strip() for m in _text("CORVELA_AGENT_MODELS", "default").split(",") if m.strip()]
AGENT_EFFORTS = [e.strip() for e in _text("CORVELA_AGENT_EFFORTS").split(",") if e.strip()]
DEMO_SECONDS = _number("CORVELA_DEMO_SECONDS", 6.0, 0.0, 3600.0)
RUN_TIMEOUT = _number("CORVELA_RUN_TIMEOUT", 3600.0, 1.0, 7 * 86400.0)
WORKER_POLL = _number("CORVELA_WORKER_POLL", 1.0, 0.05, 60.0)
LOG_ARCHIVE_DAYS = _number("CORVELA_LOG_ARCHIVE_DAYS", 30.0, 0.0, 36500.0)
PAIR_CODE_TTL = _number("CORVELA_PAIR_CODE_TTL", 300.0, 1.0, 86400.0)
MAX_BODY = int(_number("CORVELA_MAX_BODY", 1024 * 1024, 1024, 1024**3))
STOP_TIMEOUT = _number("CORVELA_STOP_TIMEOUT", 20.0, 0.5, 40.0)

DB_PATH = os.path.join(DATA_DIR, "corvela.db")
SETTINGS_PATH = os.path.join(DATA_DIR, "settings.json")
LOCAL_TOKEN_PATH = os.path.join(DATA_DIR, "local-token")
PRD_DIR = os.path.join(DATA_DIR, "prds")
RUN_LOG_DIR = os.path.join(DATA_DIR, "run-logs")
ARCHIVE_DIR = os.path.join(RUN_LOG_DIR, "archive")
WORKTREE_DIR = os.path.join(DATA_DIR, "worktrees")
