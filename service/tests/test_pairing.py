"""Pairing phones and managing devices."""

import os
import re
import subprocess
import sys
import unittest

from tests.harness import Service, port_open, wait_for


class Pairing(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.service = Service(CORVELA_PUBLIC_URL="https://board.example/").start()

    @classmethod
    def tearDownClass(cls):
        cls.service.stop()

    def redeem(self, code: str, name: str = "phone"):
        return self.service.request("POST", "/api/pair/redeem", {"code": code, "device_name": name}, token=None)

    def test_a_code_pairs_one_device_once(self):
        offer = self.service.ok("POST", "/api/pair/start")
        self.assertRegex(offer["code"], r"^[0-9A-Z]{10}$")
        self.assertEqual(offer["public_url"], "https://board.example")
        self.assertEqual(offer["pair_url"], f"https://board.example/pair?code={offer['code']}")
        self.assertRegex(offer["expires_at"], r"Z$")

        status, _, paired = self.redeem(offer["code"].lower(), "  Kitchen phone ")
        self.assertEqual(status, 200)
        token = paired["device_token"]
        self.assertGreaterEqual(len(token), 43)
        status, _, again = self.redeem(offer["code"])
        self.assertEqual(status, 422)
        self.assertIn("already used", again["detail"])

        self.assertEqual(self.service.request("GET", "/api/tickets", token=token)[0], 200)
        devices = self.service.ok("GET", "/api/devices")
        mine = next(d for d in devices if d["id"] == paired["device"]["id"])
        self.assertEqual(mine["name"], "Kitchen phone")
        self.assertRegex(mine["last_seen_at"], r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$")
        self.assertIsNone(mine["revoked_at"])

        # The clear token is nowhere in the data directory.
        for root, _, names in os.walk(self.service.data):
            for name in names:
                with open(os.path.join(root, name), "rb") as f:
                    self.assertNotIn(token.encode(), f.read(), name)

        # Revoked: locked out at once; then removable from the list.
        status, _, body = self.service.request("POST", f"/api/devices/{mine['id']}/dismiss")
        self.assertEqual(status, 409)
        self.assertEqual(self.service.request("DELETE", f"/api/devices/{mine['id']}")[0], 200)
        self.assertEqual(self.service.request("GET", "/api/tickets", token=token)[0], 401)
        status, _, listed = self.service.request("POST", f"/api/devices/{mine['id']}/dismiss")
        self.assertEqual(status, 200)
        self.assertNotIn(mine["id"], [d["id"] for d in listed])
        self.assertEqual(self.service.request("DELETE", "/api/devices/424242")[0], 404)

    def test_pairing_needs_the_desktop_token_to_start(self):
        self.assertEqual(self.service.request("POST", "/api/pair/start", token=None)[0], 401)

    def test_empty_names_get_a_name(self):
        offer = self.service.ok("POST", "/api/pair/start")
        status, _, paired = self.redeem(offer["code"], "")
        self.assertEqual(status, 200)
        self.assertTrue(re.match(r"device \d+", paired["device"]["name"]))


class RateLimit(unittest.TestCase):
    def test_failed_redemptions_are_limited_per_client(self):
        service = Service().start()
        self.addCleanup(service.stop)
        offer = service.ok("POST", "/api/pair/start")
        for attempt in range(5):
            status, _, _ = service.request("POST", "/api/pair/redeem", {"code": f"WRONG{attempt:05d}"}, token=None)
            self.assertEqual(status, 422)
        status, _, body = service.request("POST", "/api/pair/redeem", {"code": offer["code"]}, token=None)
        self.assertEqual(status, 429)
        self.assertIn("try again in", body["detail"])


if __name__ == "__main__":
    unittest.main()


class LanOptIn(unittest.TestCase):
    """CORVELA_API_HOST opens the API on another address; 127.0.0.2 stands in for the LAN."""

    def test_the_api_answers_on_the_chosen_address_and_links_point_there(self):
        service = Service(CORVELA_API_HOST="127.0.0.2").start()
        self.addCleanup(service.stop)
        offer = service.ok("POST", "/api/pair/start")
        self.assertEqual(offer["public_url"], f"http://127.0.0.2:{service.port}")
        self.assertEqual(offer["pair_url"], f"http://127.0.0.2:{service.port}/pair?code={offer['code']}")
        self.assertFalse(port_open(service.port), "the API still answers on 127.0.0.1")
        self.assertTrue(port_open(service.port, "127.0.0.2"))
        # Reachable is not open: without a token nothing but redemption answers.
        self.assertEqual(service.request("GET", "/api/tickets", token=None)[0], 401)
        self.assertEqual(service.request("POST", "/api/pair/start", token=None)[0], 401)
        wait_for(lambda: port_open(service.mcp_port), what="the MCP server")
        self.assertFalse(port_open(service.mcp_port, "127.0.0.2"), "the MCP server left loopback")

    def test_an_explicit_public_url_wins(self):
        service = Service(CORVELA_API_HOST="127.0.0.2", CORVELA_PUBLIC_URL="https://board.example").start()
        self.addCleanup(service.stop)
        self.assertEqual(service.ok("POST", "/api/pair/start")["public_url"], "https://board.example")

    def test_addresses_that_name_no_link_are_refused_at_start(self):
        cases = [
            ({"CORVELA_API_HOST": "my-laptop.local"}, "must be an IPv4 address"),
            ({"CORVELA_API_HOST": "0.0.0.0"}, "set CORVELA_PUBLIC_URL"),
        ]
        for knobs, reason in cases:
            with self.subTest(knobs):
                service = Service(**knobs)
                self.addCleanup(service.stop)
                done = subprocess.run([sys.executable, "-m", "corvela.services.launch"], cwd=service.data,
                                      env=service.env, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                      timeout=60)
                self.assertNotEqual(done.returncode, 0)
                self.assertIn(reason, done.stderr)
