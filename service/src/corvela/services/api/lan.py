"""The API on the local network: a second server on the `lan_address` setting,
beside the one on loopback, opened and closed as the setting changes — within a
few seconds and without touching loopback, which the desktop keeps using."""

import sys
import threading
from collections.abc import Callable

from corvela.lib import network, settings

LOOK_EVERY_S = 1.0


class Lan:
    """What the handlers read: the address the settings want (requests naming it
    are this service's) and whether the API listens there, or why not."""

    def __init__(self):
        self.address = ""
        self.listening = False
        self.error = ""


class LanListener:
    def __init__(self, lan: Lan, port: int, make: Callable[[str, int], object],
                 wanted: Callable[[], str] = lambda: settings.load()["lan_address"]):
        self.lan, self.port, self.make, self.wanted = lan, port, make, wanted
        self.server = None
        self.stop = threading.Event()

    def run_forever(self) -> None:
        while not self.stop.is_set():
            self.follow()
            self.stop.wait(LOOK_EVERY_S)
        self._close()

    def follow(self) -> None:
        """Opens, moves or closes the LAN server to match the setting."""
        address = self.wanted()
        if address == self.lan.address and (self.server is not None or self.lan.error or not address):
            return
        self._close()
        self.lan.address, self.lan.error = address, ""
        if not address:
            return
        try:
            server = self.make(address, self.port)
        except OSError as e:
            self.lan.error = f"cannot listen on {address}:{self.port}: {e.strerror}"
            print(f"api: {self.lan.error}", file=sys.stderr, flush=True)
            return
        self.server = server
        threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.5}, name="api-lan",
                         daemon=True).start()
        self.lan.listening = True
        print(f"api: also listening on http://{address}:{self.port} for devices on this network "
              f"(each needs a device token)", file=sys.stderr, flush=True)

    def _close(self) -> None:
        if self.server is None:
            return
        self.server.shutdown()
        self.server.server_close()
        print(f"api: stopped listening on {self.lan.address}:{self.port}", file=sys.stderr, flush=True)
        self.server = None
        self.lan.listening = False


def describe(lan: Lan, port: int) -> dict:
    """GET /api/network: the addresses to offer, and where phones reach the board now."""
    stored = settings.load()["lan_address"]
    fixed = network.environment_choice()
    return {"addresses": network.addresses(), "lan_address": stored, "port": port,
            "listening": lan.listening and lan.address == stored, "error": lan.error if lan.address == stored else "",
            "board_url": network.public_url(stored), "fixed_by": fixed}
