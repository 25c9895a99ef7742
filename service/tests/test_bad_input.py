"""Bodies that must be refused whole, on every route that reads JSON and on the MCP
server, leaving the service and everything it serves afterwards intact; and the
framing of kept-alive connections."""

import glob
import http.client
import json
import os
import unittest

from tests.harness import Service, port_open, wait_for

SURROGATE = "bad \ud800 text"
DEEP = b"[" * 100_000

# (route, a valid body to spoil); pair/redeem needs no token.
JSON_ROUTES = [
    ("POST", "/api/tickets", {"title": "t", "repo_path": "/tmp"}),
    ("PATCH", "/api/tickets/1", {"title": "t"}),
    ("PUT", "/api/tickets/1/dependencies", {"depends_on": []}),
    ("POST", "/api/tickets/1/comments", {"body": "b"}),
    ("PATCH", "/api/prds/1", {"title": "t"}),
    ("PUT", "/api/settings", {"working_dir": "/tmp"}),
    ("POST", "/api/voice/speak", {"text": "hello"}),
    ("POST", "/api/pair/redeem", {"code": "ABCDEFGHJK"}),
]

# (what, raw body, status): none of these is JSON the service can store and answer again.
MALFORMED = [
    ("nested 100,000 deep", DEEP, 400),
    ("nested just past the bound", b"[" * 65 + b"]" * 65, 400),
    ("NaN", b'{"title": NaN}', 400),
    ("Infinity", b'{"title": -Infinity}', 400),
    ("a number beyond a double", b'{"title": 1e999}', 400),
    ("digits beyond the parser's bound", b'{"title": ' + b"9" * 5000 + b"}", 400),
    ("an encoded surrogate", b'{"title": "\xed\xa0\x80"}', 422),
    ("a lone surrogate escape", b'{"title": "\\ud800"}', 422),
    ("a lone surrogate in a key", b'{"\\udfff": "x"}', 422),
]

# (what, method, path, body): valid JSON holding text that is not valid Unicode.
SURROGATE_FIELDS = [
    ("ticket title", "POST", "/api/tickets", {"title": SURROGATE, "repo_path": "/tmp"}),
    ("ticket instructions", "POST", "/api/tickets", {"title": "t", "repo_path": "/tmp", "instructions": SURROGATE}),
    ("ticket params value", "POST", "/api/tickets", {"title": "t", "repo_path": "/tmp", "params": {"model": SURROGATE}}),
    ("ticket params name", "PATCH", "/api/tickets/1", {"params": {SURROGATE: "x"}}),
    ("comment", "POST", "/api/tickets/1/comments", {"body": SURROGATE}),
    ("PRD title", "PATCH", "/api/prds/1", {"title": SURROGATE}),
    ("working directory", "PUT", "/api/settings", {"working_dir": "/tmp/" + SURROGATE}),
    ("unknown setting", "PUT", "/api/settings", {"board_only": [SURROGATE]}),
    ("device name", "POST", "/api/pair/redeem", {"code": "ABCDEFGHJK", "device_name": SURROGATE}),
]

# (what, method, path, body, status): bounded fields.
OVERSIZED = [
    ("params over 4 KiB", "PATCH", "/api/tickets/1", {"params": {f"k{i}": "v" * 100 for i in range(50)}}, 422),
    ("a long params name", "PATCH", "/api/tickets/1", {"params": {"k" * 101: "v"}}, 422),
    ("unknown settings over 64 KiB", "PUT", "/api/settings", {"board_only": "x" * 70_000}, 413),
]

# What the board reads; each must still answer valid JSON after the refusals.
READS = ["/api/tickets", "/api/tickets/1", "/api/tickets?status=backlog", "/api/prds", "/api/settings",
         "/api/onboarding", "/api/preflight", "/api/repos"]


class RefusedBodies(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.service = Service(CORVELA_WORKER_POLL="60").start()
        cls.service.seed({"tickets": [{"id": 1, "title": "kept", "status": "backlog"}],
                          "prds": [{"id": 1, "title": "kept", "body": "# kept"}]})
        wait_for(lambda: port_open(cls.service.mcp_port), what="the MCP server")

    @classmethod
    def tearDownClass(cls):
        cls.service.stop()

    def send(self, method: str, path: str, raw: bytes):
        return self.service.request(method, path, raw=raw, token=None if path == "/api/pair/redeem" else "default")

    def assert_untouched(self):
        for path in READS:
            status, _, body = self.service.request("GET", path)
            self.assertEqual(status, 200, path)
            if isinstance(body, str):
                self.fail(f"{path} answered no JSON: {body[:80]!r}")
        ticket = self.service.ok("GET", "/api/tickets/1")
        self.assertEqual((ticket["title"], ticket["comments"], ticket["params"]["model"]), ("kept", [], "demo-standard"))
        self.assertEqual([t["id"] for t in self.service.ok("GET", "/api/tickets")], [1])
        self.assertEqual(self.service.ok("GET", "/api/prds/1")["title"], "kept")
        self.assertEqual(self.service.ok("GET", "/api/settings")["working_dir"], "~/code")

    def test_malformed_bodies_on_every_json_route(self):
        for method, path, _ in JSON_ROUTES:
            for what, raw, wanted in MALFORMED:
                with self.subTest(route=f"{method} {path}", body=what):
                    status, _, body = self.send(method, path, raw)
                    self.assertEqual(status, wanted, body)
                    self.assertTrue(body["detail"])
        self.assert_untouched()

    def test_text_that_is_not_unicode_is_refused_before_it_is_stored(self):
        for what, method, path, body in SURROGATE_FIELDS:
            with self.subTest(what):
                status, _, answer = self.send(method, path, json.dumps(body).encode())
                self.assertEqual(status, 422, answer)
                self.assertIn("Unicode", answer["detail"])
        self.assert_untouched()
        self.assertFalse(os.path.exists(os.path.join(self.service.data, "settings.json")))

    def test_bounded_fields(self):
        for what, method, path, body, wanted in OVERSIZED:
            with self.subTest(what):
                status, _, answer = self.service.request(method, path, body)
                self.assertEqual(status, wanted, answer)
                self.assertTrue(answer["detail"])
        self.assert_untouched()

    def mcp(self, raw: bytes, headers: dict | None = None):
        return self.service.request("POST", "/mcp", raw=raw, port=self.service.mcp_port, headers=headers)

    def tool(self, name: str, arguments: dict) -> dict:
        message = {"jsonrpc": "2.0", "id": 7, "method": "tools/call", "params": {"name": name, "arguments": arguments}}
        status, _, answer = self.mcp(json.dumps(message).encode())
        self.assertEqual(status, 200)
        return answer

    def test_mcp_refuses_the_same_bodies_and_keeps_answering(self):
        for what, raw, wanted in MALFORMED:
            with self.subTest(what):
                status, _, answer = self.mcp(raw)
                self.assertEqual(status, 200)
                self.assertEqual(answer["error"]["code"], -32700 if wanted == 400 else -32600, answer)
        cases = [("ticket title", "create_ticket", {"title": SURROGATE, "repo_path": "/tmp"}, "Unicode"),
                 ("ticket params", "create_ticket", {"title": "t", "repo_path": "/tmp", "params": {"m": SURROGATE}},
                  "Unicode"),
                 ("PRD title with NUL", "create_prd", {"title": "a\x00b", "body": "x"}, "NUL"),
                 ("PRD body with NUL", "create_prd", {"title": "t", "body": "a\x00b"}, "NUL")]
        for what, name, arguments, words in cases:
            with self.subTest(what):
                answer = self.tool(name, arguments)
                message = answer["error"]["message"] if "error" in answer else answer["result"]["content"][0]["text"]
                self.assertIn(words, message)
        listed = self.tool("list_tickets", {})["result"]
        self.assertEqual([t["id"] for t in json.loads(listed["content"][0]["text"])], [1])
        self.assertEqual(self.service.ok("GET", "/api/prds")[0]["id"], 1)
        self.assertEqual(len(self.service.ok("GET", "/api/prds")), 1)

    def test_a_body_of_unknown_length_is_refused(self):
        for port in (self.service.port, self.service.mcp_port):
            with self.subTest(port=port):
                status, headers, body = self.service.request(
                    "POST", "/mcp" if port == self.service.mcp_port else "/api/tickets", port=port,
                    raw=iter([b'{"title": "t", "repo_path": "/tmp"}']), headers={"Transfer-Encoding": "chunked"})
                self.assertEqual(status, 411)
                self.assertEqual(headers.get("connection"), "close")


class KeptAliveConnections(unittest.TestCase):
    """An answer that does not need the body must still read it: what follows on the
    connection is the next request, not the rest of this one."""

    @classmethod
    def setUpClass(cls):
        cls.service = Service().start()
        wait_for(lambda: port_open(cls.service.mcp_port), what="the MCP server")

    @classmethod
    def tearDownClass(cls):
        cls.service.stop()

    def test_bodies_that_are_not_used_are_still_consumed(self):
        smuggled = b"GET /api/nothing-here HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n"
        auth = {"Authorization": f"Bearer {self.service.token}"}
        cases = [("POST outside /api/", self.service.port, "POST", "/board", 405),
                 ("OPTIONS with a body", self.service.port, "OPTIONS", "/api/tickets", 204),
                 ("GET of a board file with a body", self.service.port, "GET", "/index.html", 404),
                 ("GET on the MCP server", self.service.mcp_port, "GET", "/mcp", 405)]
        for what, port, method, path, wanted in cases:
            with self.subTest(what):
                conn = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
                self.addCleanup(conn.close)
                conn.request(method, path, body=smuggled, headers=auth)
                first = conn.getresponse()
                first.read()
                self.assertEqual(first.status, wanted)
                follow = "/mcp" if port == self.service.mcp_port else "/api/features"
                body = b'{"jsonrpc": "2.0", "id": 1, "method": "ping"}' if port == self.service.mcp_port else None
                conn.request("POST" if body else "GET", follow, body=body, headers=auth)
                second = conn.getresponse()
                self.assertEqual(second.status, 200, second.read())
                second.read()


class SettingsFile(unittest.TestCase):
    """A settings file that cannot be used must not take the pages that read it down."""

    def test_an_unusable_file_is_set_aside_and_the_defaults_serve(self):
        cases = [("not JSON", b"{ half written"), ("not UTF-8", b'{"working_dir": "\xff"}'),
                 ("a list", b"[]"), ("NaN", b'{"silero_threshold": NaN}'),
                 ("a surrogate", b'{"working_dir": "/tmp/\\ud800"}'), ("an unknown engine", b'{"stt_engine": "x"}')]
        service = Service(CORVELA_WORKER_POLL="60").start()
        self.addCleanup(service.stop)
        path = os.path.join(service.data, "settings.json")
        for what, content in cases:
            with self.subTest(what):
                with open(path, "wb") as f:
                    f.write(content)
                for read in ("/api/settings", "/api/onboarding", "/api/preflight", "/api/repos"):
                    self.assertEqual(service.request("GET", read)[0], 200, read)
                self.assertEqual(service.ok("GET", "/api/settings")["working_dir"], "~/code")
                kept = glob.glob(path + ".bad-*")
                self.assertTrue(kept)
                with open(max(kept, key=os.path.getmtime), "rb") as f:
                    self.assertEqual(f.read(), content)
                for leftover in kept:
                    os.unlink(leftover)
        self.assertIn("is not usable", service.log("api.log"))
        stored = service.ok("PUT", "/api/settings", {"working_dir": "/tmp"})
        self.assertEqual(stored["working_dir"], "/tmp")


if __name__ == "__main__":
    unittest.main()
