"""Reaching the board from other devices on the local network: this machine's
IPv4 addresses, whether an address is one of them, where phones reach the board
(the environment's choice first, then the `lan_address` setting), and which
Host names the API answers to, so a web page cannot rebind a name of its own
onto it."""

import fcntl
import ipaddress
import socket
import struct
import sys

from corvela.lib import config

SIOCGIFADDR = 0x8915  # Linux
LOOPBACK_NAMES = ("localhost", "127.0.0.1", "::1")


def addresses() -> list[dict]:
    """[{"address", "interface"}] of this machine's IPv4 addresses beyond loopback."""
    found = []
    for _, name in _interfaces():
        address = _address_of(name)
        if address and not ipaddress.IPv4Address(address).is_loopback:
            found.append({"address": address, "interface": name})
    if not found:
        found = _resolved()
    return sorted(found, key=lambda a: (a["interface"], a["address"]))


def _interfaces() -> list[tuple[int, str]]:
    try:
        return socket.if_nameindex()
    except OSError:
        return []


def _address_of(interface: str) -> str | None:
    if not sys.platform.startswith("linux"):
        return None
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        try:
            answer = fcntl.ioctl(s.fileno(), SIOCGIFADDR, struct.pack("256s", interface.encode()[:15]))
        except OSError:
            return None
    return socket.inet_ntoa(answer[20:24])


def _resolved() -> list[dict]:
    """Where interfaces cannot be asked: the addresses this machine's name resolves to."""
    try:
        infos = socket.getaddrinfo(socket.gethostname(), None, socket.AF_INET)
    except OSError:
        return []
    seen = {info[4][0] for info in infos}
    return [{"address": a, "interface": ""} for a in sorted(seen) if not ipaddress.IPv4Address(a).is_loopback]


def is_local(address: str) -> bool:
    """Whether something can listen on `address` here: one of this machine's own."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        try:
            s.bind((address, 0))
        except OSError:
            return False
    return True


def check_address(value) -> str | None:
    """Why `value` cannot be the LAN address, or None (the empty text turns it off)."""
    if value == "":
        return None
    try:
        address = ipaddress.IPv4Address(value)
    except (ipaddress.AddressValueError, ValueError, TypeError):
        return f"lan_address must be an IPv4 address of this machine, such as 192.168.1.20, or empty, got {value!r}"
    if address.is_unspecified or address.is_multicast:
        return f"lan_address must be one address of this machine, not {value}"
    if not is_local(str(address)):
        known = ", ".join(f"{a['address']} ({a['interface']})" if a["interface"] else a["address"]
                          for a in addresses()) or "none found"
        return f"{value} is not an address of this machine — choose one of {known}"
    return None


def environment_choice() -> str | None:
    """What decides where phones reach the board when the environment does, in words."""
    if config.API_HOST != config.HOST:
        return f"CORVELA_API_HOST={config.API_HOST}"
    if config.PUBLIC_URL:
        return f"CORVELA_PUBLIC_URL={config.PUBLIC_URL}"
    return None


def public_url(lan_address: str) -> str:
    """Where other devices reach the board: the environment's choice, else the LAN
    address the settings opened, else nowhere ("")."""
    if config.PUBLIC_URL:
        return config.PUBLIC_URL
    return f"http://{lan_address}:{config.API_PORT}" if lan_address else ""


def host_allowed(host: str | None, lan_address: str) -> bool:
    """Whether a request's Host names this service: a loopback name, the address it
    listens on for the network, or the public address's host. A request without one
    is not a browser's."""
    if not host:
        return True
    name = host.strip().lower()
    if name.startswith("["):
        name = name[1:name.find("]")] if "]" in name else name
    elif name.count(":") == 1:
        name = name.split(":", 1)[0]
    allowed = set(LOOPBACK_NAMES) | {config.API_HOST}
    if lan_address:
        allowed.add(lan_address)
    public = config.PUBLIC_URL.split("://", 1)[-1].split("/", 1)[0].lower() if config.PUBLIC_URL else ""
    if public:
        allowed.add(public[1:public.find("]")] if public.startswith("[") else public.split(":", 1)[0])
    return name in allowed
