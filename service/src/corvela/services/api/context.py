"""What the API's handlers share: the connection pool, the token check, the
pairing rate limit, the cached ticket list, the voice sockets and the API's
address on the local network."""

from dataclasses import dataclass, field

from corvela.lib import db
from corvela.lib.devices.pairing import RateLimit
from corvela.lib.devices.registry import Authenticator
from corvela.services.api.lan import Lan
from corvela.services.api.ticket_list import TicketList
from corvela.services.api.voice_socket import Voice


@dataclass
class Context:
    pool: db.Pool
    auth: Authenticator = field(default_factory=Authenticator)
    pairing_limit: RateLimit = field(default_factory=RateLimit)
    tickets: TicketList = field(default_factory=TicketList)
    voice: Voice | None = None
    lan: Lan = field(default_factory=Lan)
