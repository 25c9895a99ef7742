"""The MCP server: JSON-RPC over HTTP with the same tokens as the API."""

import json
import unittest

import corvela
from tests.harness import Service, port_open, wait_for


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
        self.assertEqual(names, ["list_tickets", "create_ticket", "create_prd"])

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

    def test_tokens(self):
        self.assertEqual(self.call("tools/list", token=None)[0], 401)
        self.assertEqual(self.call("tools/list", token="wrong")[0], 401)


if __name__ == "__main__":
    unittest.main()
