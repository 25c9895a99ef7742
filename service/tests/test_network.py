"""Phones on the local network: the API opens and closes its LAN address as the
setting changes, without a restart and without dropping the desktop's loopback
connection; pairing links follow it; only addresses of this machine are taken;
and requests naming another host are refused. 127.0.0.2 stands in for the
machine's network address."""

import http.client
import unittest

from corvela.lib import network
from tests.harness import Service, port_open, wait_for

LAN = "127.0.0.2"


class LanAddress(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.service = Service(CORVELA_WORKER_POLL="60").start()

    @classmethod
    def tearDownClass(cls):
        cls.service.stop()

    def settings(self, **change) -> tuple[int, dict]:
        current = self.service.ok("GET", "/api/settings")
        status, _, body = self.service.request("PUT", "/api/settings", current | change)
        return status, body

    def test_the_setting_opens_and_closes_the_lan_address_while_loopback_stays(self):
        desktop = http.client.HTTPConnection("127.0.0.1", self.service.port, timeout=10)
        self.addCleanup(desktop.close)
        headers = {"Authorization": f"Bearer {self.service.token}"}

        def desktop_asks() -> int:
            desktop.request("GET", "/api/features", headers=headers)
            answer = desktop.getresponse()
            answer.read()
            return answer.status

        self.assertEqual(desktop_asks(), 200)
        self.assertFalse(port_open(self.service.port, LAN))
        self.assertEqual(self.settings(lan_address=LAN)[0], 200)
        wait_for(lambda: port_open(self.service.port, LAN), 10, "the API on the LAN address")
        described = wait_for(lambda: (n := self.service.ok("GET", "/api/network"))["listening"] and n, 10, "listening")
        url = f"http://{LAN}:{self.service.port}"
        self.assertEqual((described["lan_address"], described["board_url"], described["fixed_by"]), (LAN, url, None))
        self.assertTrue(self.service.ok("POST", "/api/pair/start")["pair_url"].startswith(f"{url}/pair?code="))
        phone = http.client.HTTPConnection(LAN, self.service.port, timeout=10)
        phone.request("GET", "/api/tickets")
        self.assertEqual(phone.getresponse().status, 401)
        phone.close()
        self.assertEqual(desktop_asks(), 200)

        self.assertEqual(self.settings(lan_address="")[0], 200)
        wait_for(lambda: not port_open(self.service.port, LAN), 10, "the LAN address to close")
        self.assertEqual(desktop_asks(), 200)
        self.assertNotIn("pair_url", self.service.ok("POST", "/api/pair/start"))

    def test_only_this_machines_addresses_are_taken(self):
        for value, wanted in (("10.255.255.1", "10.255.255.1 is not an address of this machine — choose one of"),
                              ("0.0.0.0", "must be one address of this machine"),
                              ("my-laptop.local", "lan_address must be an IPv4 address"),
                              (7, "lan_address must be an IPv4 address")):
            with self.subTest(value):
                status, body = self.settings(lan_address=value)
                self.assertEqual(status, 422)
                self.assertIn(wanted, body["detail"])
        self.assertEqual(self.service.ok("GET", "/api/settings")["lan_address"], "")

    def test_a_request_naming_another_host_is_refused(self):
        for host, wanted in (("evil.example", 421), (f"evil.example:{self.service.port}", 421),
                             (f"localhost:{self.service.port}", 200), (f"127.0.0.1:{self.service.port}", 200),
                             (f"[::1]:{self.service.port}", 200)):
            with self.subTest(host):
                status, _, body = self.service.request("GET", "/api/features", headers={"Host": host})
                self.assertEqual(status, wanted, body)
        status, _, body = self.service.request("GET", "/", headers={"Host": "rebound.example"})
        self.assertEqual(status, 421)
        self.assertIn("does not answer to the name 'rebound.example'", body["detail"])


class Addresses(unittest.TestCase):
    def test_the_machines_addresses_are_its_own_and_not_loopback(self):
        found = network.addresses()
        for entry in found:
            self.assertTrue(network.is_local(entry["address"]), entry)
            self.assertFalse(entry["address"].startswith("127."), entry)
        self.assertTrue(network.is_local("127.0.0.2"))
        self.assertFalse(network.is_local("10.255.255.1"))


if __name__ == "__main__":
    unittest.main()
