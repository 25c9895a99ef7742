"""Pairing codes and the rate limit against an injected clock."""

import os
import tempfile
import unittest

from corvela.lib import db
from corvela.lib.db import atomic
from corvela.lib.devices import pairing
from corvela.lib.devices.pairing import RateLimit
from corvela.lib.failure import Failure


class CodesAndLimits(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)
        self.conn = db.connect(os.path.join(self.tmp.name, "corvela.db"))
        self.addCleanup(self.conn.close)

    def test_codes_expire_and_work_once(self):
        offer = atomic(self.conn, lambda c: pairing.start(c, now=1000.0, ttl=300.0))
        expired = atomic(self.conn, lambda c: pairing.redeem(c, offer["code"], "p", now=1300.0))
        self.assertIsInstance(expired, Failure)
        self.assertIn("expired", expired.detail)
        fresh = atomic(self.conn, lambda c: pairing.start(c, now=2000.0, ttl=300.0))
        typed = "-".join([fresh["code"][:5], fresh["code"][5:]]).lower()
        self.assertIn("device_token", atomic(self.conn, lambda c: pairing.redeem(c, typed, "p", now=2299.0)))
        used = atomic(self.conn, lambda c: pairing.redeem(c, fresh["code"], "p", now=2299.5))
        self.assertIn("already used", used.detail)

    def test_rate_limit_window_slides(self):
        now = [0.0]
        limit = RateLimit(now=lambda: now[0], limit=3, window=60.0)
        for t in (0.0, 10.0, 20.0):
            now[0] = t
            self.assertIsNone(limit.check("a"))
            limit.failed("a")
        self.assertIsNotNone(limit.check("a"))
        self.assertIsNone(limit.check("b"))
        now[0] = 60.5
        self.assertIsNone(limit.check("a"))


if __name__ == "__main__":
    unittest.main()
