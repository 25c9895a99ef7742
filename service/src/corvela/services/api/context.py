"""What the API's handlers share: the connection pool, the token check, the
pairing rate limit, the cached ticket list and the voice sockets."""

import threading
from dataclasses import dataclass, field

from corvela.lib import db
from corvela.lib.devices.pairing import RateLimit
from corvela.lib.devices.registry import Authenticator
from corvela.services.api.voice_socket import Voice


@dataclass
class ListCache:
    """The serialised ticket list of one store revision: the board polls it every
    three seconds from every open page, and it only changes with the tickets."""
    revision: int = -1
    body: bytes = b""
    lock: threading.Lock = field(default_factory=threading.Lock)


@dataclass
class Context:
    pool: db.Pool
    auth: Authenticator = field(default_factory=Authenticator)
    pairing_limit: RateLimit = field(default_factory=RateLimit)
    tickets: ListCache = field(default_factory=ListCache)
    voice: Voice | None = None
