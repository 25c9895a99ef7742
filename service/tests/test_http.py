"""The API's HTTP surface: tokens, CORS, errors, body limits and the board's files."""

import os
import tempfile
import unittest

from corvela.services.api import routing
from tests.harness import TOKEN, Service


class ApiSurface(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dist = tempfile.TemporaryDirectory()
        os.makedirs(os.path.join(cls.dist.name, "assets"))
        with open(os.path.join(cls.dist.name, "index.html"), "w") as f:
            f.write("<!doctype html><title>corvela</title>")
        with open(os.path.join(cls.dist.name, "assets", "app.js"), "w") as f:
            f.write("console.log(1)")
        cls.secret = tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False)
        cls.secret.write("outside")
        cls.secret.close()
        os.symlink(cls.secret.name, os.path.join(cls.dist.name, "escape.txt"))
        cls.service = Service(CORVELA_DIST_DIR=cls.dist.name, CORVELA_MAX_BODY="4096")
        cls.service.seed({"devices": [{"name": "old", "token": "revoked-token", "revoked_at": "2025-01-01T00:00:00Z"},
                                      {"name": "phone", "token": "phone-token"}]})
        cls.service.start()

    @classmethod
    def tearDownClass(cls):
        cls.service.stop()
        cls.dist.cleanup()
        os.unlink(cls.secret.name)

    def test_rejected_tokens(self):
        cases = {"missing": {}, "unknown": {"Authorization": "Bearer nope"},
                 "revoked": {"Authorization": "Bearer revoked-token"},
                 "wrong scheme": {"Authorization": f"Basic {TOKEN}"},
                 "prefix of the token": {"Authorization": f"Bearer {TOKEN[:-1]}"}}
        for name, headers in cases.items():
            with self.subTest(name):
                status, answer_headers, body = self.service.request("GET", "/api/tickets", token=None, headers=headers)
                self.assertEqual(status, 401)
                self.assertIn("token", body["detail"])
                self.assertEqual(answer_headers["access-control-allow-origin"], "*")
        self.assertEqual(self.service.request("GET", "/api/tickets", token="phone-token")[0], 200)

    def test_cors_preflight_from_the_desktop_origin(self):
        status, headers, _ = self.service.request(
            "OPTIONS", "/api/tickets/1", token=None,
            headers={"Origin": "corvela://app", "Access-Control-Request-Method": "PATCH",
                     "Access-Control-Request-Headers": "authorization,content-type"})
        self.assertEqual(status, 204)
        self.assertEqual(headers["access-control-allow-origin"], "*")
        self.assertEqual(headers["access-control-allow-headers"], "authorization, content-type, if-none-match")
        self.assertEqual(headers["access-control-expose-headers"], "ETag")
        for method in ("GET", "POST", "PUT", "PATCH", "DELETE"):
            self.assertIn(method, headers["access-control-allow-methods"])

    def test_bad_input(self):
        cases = [
            ("malformed JSON", "POST", "/api/tickets", b"{nope", 400),
            ("not an object", "POST", "/api/tickets", b"[1]", 422),
            ("priority as text", "POST", "/api/tickets", b'{"title":"a","repo_path":"/tmp","priority":"1"}', 422),
            ("relative repo path", "POST", "/api/tickets", b'{"title":"a","repo_path":"code/app"}', 422),
            ("unknown field", "PATCH", "/api/tickets/1", b'{"colour":"red"}', 422),
            ("unknown ticket", "GET", "/api/tickets/999999", None, 404),
            ("unknown run", "GET", "/api/runs/424242/log", None, 404),
            ("unknown PRD", "GET", "/api/prds/77", None, 404),
            ("unknown endpoint", "GET", "/api/nothing", None, 404),
            ("wrong method", "DELETE", "/api/settings", None, 405),
            ("too large", "POST", "/api/tickets", b'{"title":"' + b"x" * 5000 + b'"}', 413),
            ("voice socket without an upgrade", "GET", "/api/voice/ws", None, 426),
            ("another method on the voice socket", "POST", "/api/voice/ws", None, 404),
        ]
        self.service.ok("POST", "/api/tickets", {"title": "one", "repo_path": "/tmp"})
        for name, method, path, raw, wanted in cases:
            with self.subTest(name):
                status, _, body = self.service.request(method, path, raw=raw)
                self.assertEqual(status, wanted, body)
                self.assertTrue(body["detail"])

    def test_board_files(self):
        cases = [("/", "<!doctype", "text/html"), ("/tasks/12", "<!doctype", "text/html"),
                 ("/assets/app.js", "console", "text/javascript"),
                 ("/../../etc/passwd", "<!doctype", "text/html"),
                 ("/%2e%2e/%2e%2e/etc/passwd", "<!doctype", "text/html"),
                 ("/escape.txt", "<!doctype", "text/html")]
        for path, start, kind in cases:
            with self.subTest(path):
                status, headers, body = self.service.request("GET", path, token=None)
                self.assertEqual(status, 200)
                self.assertTrue(body.startswith(start), body[:40])
                self.assertTrue(headers["content-type"].startswith(kind))

    def test_no_board_build_is_a_clear_404(self):
        service = Service(CORVELA_DIST_DIR="/nonexistent/dist").start()
        self.addCleanup(service.stop)
        status, _, body = service.request("GET", "/", token=None)
        self.assertEqual(status, 404)
        self.assertIn("CORVELA_DIST_DIR", body)


class RouteTable(unittest.TestCase):
    def test_no_route_hides_another(self):
        seen = {}
        for _, route in routing.ROUTES:
            key = (route.method, route.pattern)
            self.assertNotIn(key, seen, f"{route.handler.__name__} is hidden behind {seen.get(key)}")
            seen[key] = route.handler.__name__


if __name__ == "__main__":
    unittest.main()
