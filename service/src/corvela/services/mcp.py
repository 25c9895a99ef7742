"""The MCP server: JSON-RPC 2.0 over HTTP POST on 127.0.0.1, behind the same
bearer tokens as the API, with three tools: list_tickets, create_ticket and
create_prd."""

import json
import sys
import traceback

import corvela
from corvela.lib import config, db, payload
from corvela.lib.devices.registry import Authenticator
from corvela.lib.failure import BAD_REQUEST, Failure
from corvela.lib.prds import store as prds
from corvela.lib.tickets import rules
from corvela.lib.tickets import store as tickets
from corvela.services.api.http import bearer, to_json
from corvela.services import serving

PROTOCOL = "2025-03-26"
PARSE_ERROR, INVALID_REQUEST, NO_METHOD, INVALID_PARAMS = -32700, -32600, -32601, -32602

TOOLS = [
    {"name": "list_tickets", "description": "List the tickets on the corvela board, optionally only those in one status.",
     "inputSchema": {"type": "object", "properties": {
         "status": {"type": "string", "enum": list(rules.STATUSES)}}, "additionalProperties": False}},
    {"name": "create_ticket",
     "description": "Create a ticket. The worker runs tickets in 'ready'; 'backlog' parks it. The instructions "
                    "are handed to a fresh agent session, so make them self-contained.",
     "inputSchema": {"type": "object", "required": ["title", "repo_path"], "properties": {
         "title": {"type": "string"}, "repo_path": {"type": "string", "description": "absolute path of the repository"},
         "instructions": {"type": "string"}, "status": {"type": "string", "enum": list(rules.CREATE_STATUSES)},
         "type": {"type": "string", "enum": list(rules.TYPES)}, "priority": {"type": "integer", "enum": [1, 2, 3]},
         "agent": {"type": "string"}, "params": {"type": "object"},
         "prd_id": {"type": "integer", "description": "the PRD this ticket was cut from"},
         "depends_on": {"type": "array", "items": {"type": "integer"}}}}},
    {"name": "create_prd", "description": "Record a product requirements document (Markdown) as a draft PRD.",
     "inputSchema": {"type": "object", "required": ["title", "body"], "properties": {
         "title": {"type": "string"}, "body": {"type": "string", "description": "Markdown"},
         "repo_path": {"type": "string"}}}},
]


def _tool_result(value) -> dict:
    if isinstance(value, Failure):
        return {"content": [{"type": "text", "text": value.detail}], "isError": True}
    return {"content": [{"type": "text", "text": json.dumps(value, ensure_ascii=False)}], "isError": False}


def call_tool(conn, name: str, args: dict):
    match name:
        case "list_tickets":
            status = args.get("status")
            if status is not None and status not in rules.STATUSES:
                return Failure(422, f"status must be one of {', '.join(rules.STATUSES)}")
            return tickets.list_summaries(conn, status)
        case "create_ticket":
            return tickets.create(conn, args)
        case "create_prd":
            return prds.create(conn, args.get("title"), args.get("body"), args.get("repo_path") or "")
    return None


def handle(conn, message) -> dict | None:
    """The answer to one JSON-RPC message; None for notifications."""
    if not isinstance(message, dict) or message.get("jsonrpc") != "2.0" or not isinstance(message.get("method"), str):
        return _error(message.get("id") if isinstance(message, dict) else None, INVALID_REQUEST, "not a JSON-RPC 2.0 request")
    if "id" not in message:
        return None
    mid, method, params = message["id"], message["method"], message.get("params") or {}
    if not isinstance(params, dict):
        return _error(mid, INVALID_PARAMS, "params must be an object")
    match method:
        case "initialize":
            return _result(mid, {"protocolVersion": params.get("protocolVersion") or PROTOCOL,
                                 "capabilities": {"tools": {"listChanged": False}},
                                 "serverInfo": {"name": "corvela", "version": corvela.__version__}})
        case "ping":
            return _result(mid, {})
        case "tools/list":
            return _result(mid, {"tools": TOOLS})
        case "tools/call":
            args = params.get("arguments") or {}
            if not isinstance(args, dict):
                return _error(mid, INVALID_PARAMS, "arguments must be an object")
            value = call_tool(conn, params.get("name"), args)
            if value is None:
                return _error(mid, INVALID_PARAMS, f"there is no tool {params.get('name')!r}")
            return _result(mid, _tool_result(value))
    return _error(mid, NO_METHOD, f"there is no method {method!r}")


def _result(mid, result) -> dict:
    return {"jsonrpc": "2.0", "id": mid, "result": result}


def _error(mid, code: int, message: str) -> dict:
    return {"jsonrpc": "2.0", "id": mid, "error": {"code": code, "message": message}}


class Handler(serving.Handler):
    pool: db.Pool
    auth: Authenticator

    def version_string(self):
        return "corvela-mcp"

    def _reply(self, status: int, body: bytes) -> None:
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        body = self.read_body(config.MAX_BODY)
        if isinstance(body, Failure):
            self._reply(body.status, to_json({"detail": body.detail}))
            return
        self.send_response(405)
        self.send_header("Allow", "POST")
        self.send_header("Content-Length", "0")
        self.end_headers()

    def do_POST(self):
        body = self.read_body(config.MAX_BODY)
        if isinstance(body, Failure):
            self._reply(body.status, to_json({"detail": body.detail}))
            return
        with self.pool.connection() as conn:
            if self.auth.identify(conn, bearer({"authorization": self.headers.get("Authorization", "")})) is None:
                self._reply(401, to_json({"detail": "missing, unknown or revoked token"}))
                return
            message = payload.parse(body)
            if isinstance(message, Failure):
                code = PARSE_ERROR if message.status == BAD_REQUEST else INVALID_REQUEST
                self._reply(200, to_json(_error(None, code, message.detail)))
                return
            try:
                if isinstance(message, list):
                    answers = [a for a in (handle(conn, m) for m in message) if a is not None]
                else:
                    answers = handle(conn, message)
            except Exception:
                print(f"mcp: request failed:\n{traceback.format_exc()}", file=sys.stderr, flush=True)
                answers = _error(message.get("id") if isinstance(message, dict) else None, -32603, "internal error")
        if answers is None or answers == []:
            self.send_response(202)
            self.send_header("Content-Length", "0")
            self.end_headers()
        else:
            self._reply(200, to_json(answers))


def main() -> int:
    handler = type("BoundHandler", (Handler,), {"pool": db.Pool(), "auth": Authenticator()})
    make = lambda: serving.Server((config.HOST, config.MCP_PORT), handler)
    return serving.serve("mcp", config.MCP_PORT, make, "/mcp")


if __name__ == "__main__":
    sys.exit(main())
