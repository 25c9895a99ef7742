"""The MCP server: JSON-RPC over HTTP with the same tokens as the API."""

import json
import unittest

import corvela
from tests.harness import Service, port_open, run_python, wait_for


class Mcp(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.service = Service(CORVELA_WORKER_POLL="60").start()
        # The launcher starts the MCP server beside the API; the API answering says nothing of it.
        wait_for(lambda: port_open(cls.service.mcp_port), what="the MCP server")

    @classmethod
    def tearDownClass(cls):
        cls.service.stop()

    def call(self, method: str, params: dict | None = None, token: str | None = "default"):
        message = {"jsonrpc": "2.0", "id": 1, "method": method, "params": params or {}}
        return self.service.request("POST", "/mcp", message, token=token, port=self.service.mcp_port)

    def tool(self, name: str, arguments: dict):
        status, _, answer = self.call("tools/call", {"name": name, "arguments": arguments})
        self.assertEqual(status, 200)
        result = answer["result"]
        text = result["content"][0]["text"]
        return result["isError"], (text if result["isError"] else json.loads(text))

    def test_tools(self):
        status, _, answer = self.call("initialize", {"protocolVersion": "2025-03-26"})
        self.assertEqual(answer["result"]["serverInfo"], {"name": "corvela", "version": corvela.__version__})
        names = [t["name"] for t in self.call("tools/list")[2]["result"]["tools"]]
        self.assertEqual(names, ["list_tickets", "create_ticket", "get_ticket", "add_comment", "create_prd"])

        error, prd = self.tool("create_prd", {"title": "Search", "body": "# Search", "repo_path": "/tmp/app"})
        self.assertFalse(error)
        self.assertEqual((prd["status"], prd["body"]), ("draft", "# Search"))
        error, ticket = self.tool("create_ticket", {"title": "cut", "repo_path": "/tmp/app", "prd_id": prd["id"]})
        self.assertFalse(error)
        self.assertEqual(self.service.ok("GET", f"/api/tickets/{ticket['id']}")["prd_id"], prd["id"])
        error, listed = self.tool("list_tickets", {"status": "backlog"})
        self.assertIn(ticket["id"], [t["id"] for t in listed])

        error, detail = self.tool("create_ticket", {"title": "", "repo_path": "/tmp/app"})
        self.assertTrue(error)
        self.assertIn("title", detail)
        self.assertIn("error", self.call("tools/call", {"name": "drop_tables"})[2])
        self.assertEqual(self.call("nope")[2]["error"]["code"], -32601)

    def test_a_runs_token_reaches_only_its_own_ticket_and_only_while_the_run_lasts(self):
        repo = self.service.data
        self.service.seed({"tickets": [
            {"id": 900, "title": "mine", "status": "in_progress", "repo_path": repo, "agent": "demo",
             "runs": [{"id": 900, "kind": "implement", "status": "running", "agent": "demo"}]},
            {"id": 901, "title": "other", "repo_path": repo}]})
        issued = run_python("from corvela.lib import db\nfrom corvela.lib.runs import access\n"
                            "print(access.issue(db.connect(), 900, 900))", self.service.env, self.service.data)
        token = issued.stdout.strip()
        self.assertTrue(token, issued.stderr)
        call = lambda method, params=None: self.call(method, params, token=token)
        self.assertEqual([t["name"] for t in call("tools/list")[2]["result"]["tools"]], ["get_ticket", "add_comment"])
        own = call("tools/call", {"name": "get_ticket", "arguments": {}})[2]["result"]
        self.assertEqual(json.loads(own["content"][0]["text"])["title"], "mine")
        cases = [("another ticket", "get_ticket", {"ticket_id": 901}, "reaches only ticket #900"),
                 ("a comment elsewhere", "add_comment", {"ticket_id": 901, "body": "x"}, "reaches only ticket #900")]
        for name, tool, arguments, wanted in cases:
            with self.subTest(name):
                result = call("tools/call", {"name": tool, "arguments": arguments})[2]["result"]
                self.assertTrue(result["isError"])
                self.assertIn(wanted, result["content"][0]["text"])
        self.assertIn("error", call("tools/call", {"name": "list_tickets", "arguments": {}})[2])
        said = call("tools/call", {"name": "add_comment", "arguments": {"body": "Did the thing."}})[2]["result"]
        self.assertFalse(said["isError"])
        comments = self.service.ok("GET", "/api/tickets/900")["comments"]
        self.assertEqual([(c["author"], c["body"]) for c in comments], [("demo", "Did the thing.")])
        # Not a device: the board's API does not take it.
        self.assertEqual(self.service.request("GET", "/api/tickets", token=token)[0], 401)

        self.service.ok("PATCH", "/api/tickets/900", {"status": "cancelled"})
        run_python("from corvela.lib import db\nfrom corvela.lib.runs import lifecycle\n"
                   "lifecycle.finish(db.connect(), 900, 'interrupted', None, None)", self.service.env, self.service.data)
        self.assertEqual(call("tools/list")[0], 401)

    def test_tokens(self):
        self.assertEqual(self.call("tools/list", token=None)[0], 401)
        self.assertEqual(self.call("tools/list", token="wrong")[0], 401)


if __name__ == "__main__":
    unittest.main()
