"""The MCP server: JSON-RPC 2.0 over HTTP POST on 127.0.0.1, behind the same
bearer tokens as the API, with the tools list_tickets, get_ticket, add_comment,
create_ticket and create_prd. An agent's run has a token of its own, good only
while the run lasts and only for reading its own ticket and commenting on it."""

import json
import sys
import traceback

import corvela
from corvela.lib import config, db, disk, payload
from corvela.lib.devices.registry import Authenticator
from corvela.lib.failure import BAD_REQUEST, Failure
from corvela.lib.prds import store as prds
from corvela.lib.runs import access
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
    {"name": "get_ticket", "description": "Read one ticket: its instructions, status, branch, comments and runs.",
     "inputSchema": {"type": "object", "required": ["ticket_id"], "properties": {
         "ticket_id": {"type": "integer"}}, "additionalProperties": False}},
    {"name": "add_comment", "description": "Add a comment to a ticket, e.g. a summary of the work done on it.",
     "inputSchema": {"type": "object", "required": ["ticket_id", "body"], "properties": {
         "ticket_id": {"type": "integer"}, "body": {"type": "string", "description": "Markdown"}},
         "additionalProperties": False}},
    {"name": "create_prd", "description": "Record a product requirements document (Markdown) as a draft PRD.",
     "inputSchema": {"type": "object", "required": ["title", "body"], "properties": {
         "title": {"type": "string"}, "body": {"type": "string", "description": "Markdown"},
         "repo_path": {"type": "string"}}}},
]


def _tool_result(value) -> dict:
    if isinstance(value, Failure):
        return {"content": [{"type": "text", "text": value.detail}], "isError": True}
    return {"content": [{"type": "text", "text": json.dumps(value, ensure_ascii=False)}], "isError": False}


# What a run's own token may call.
RUN_TOOLS = ("get_ticket", "add_comment")


class RunCaller:
    """The agent of a running run: it reaches its own ticket and nothing else."""

    def __init__(self, ticket_id: int, agent: str):
        self.ticket_id, self.agent = ticket_id, agent


def _ticket_id(args: dict, caller) -> int | Failure:
    ticket_id = args.get("ticket_id")
    if isinstance(caller, RunCaller):
        if ticket_id is None:
            return caller.ticket_id
        if ticket_id != caller.ticket_id:
            return Failure(403, f"this run's token reaches only ticket #{caller.ticket_id}")
    if not rules.is_id(ticket_id):
        return Failure(422, "ticket_id must be a ticket's number")
    return ticket_id


def call_tool(conn, name: str, args: dict, caller=None):
    if isinstance(caller, RunCaller) and name not in RUN_TOOLS:
        return None
    match name:
        case "get_ticket":
            ticket_id = _ticket_id(args, caller)
            return ticket_id if isinstance(ticket_id, Failure) else tickets.get(conn, ticket_id)
        case "add_comment":
            ticket_id = _ticket_id(args, caller)
            if isinstance(ticket_id, Failure):
                return ticket_id
            author = caller.agent if isinstance(caller, RunCaller) else "agent"
            return tickets.add_comment(conn, ticket_id, args.get("body"), author)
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


def handle(conn, message, caller=None) -> dict | None:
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
            offered = [t for t in TOOLS if t["name"] in RUN_TOOLS] if isinstance(caller, RunCaller) else TOOLS
            return _result(mid, {"tools": offered})
        case "tools/call":
            args = params.get("arguments") or {}
            if not isinstance(args, dict):
                return _error(mid, INVALID_PARAMS, "arguments must be an object")
            value = call_tool(conn, params.get("name"), args, caller)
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
            token = bearer({"authorization": self.headers.get("Authorization", "")})
            caller = self.auth.identify(conn, token)
            if caller is None:
                run = access.ticket_of(conn, token)
                caller = RunCaller(*run) if run else None
            if caller is None:
                self._reply(401, to_json({"detail": "missing, unknown or revoked token"}))
                return
            message = payload.parse(body)
            if isinstance(message, Failure):
                code = PARSE_ERROR if message.status == BAD_REQUEST else INVALID_REQUEST
                self._reply(200, to_json(_error(None, code, message.detail)))
                return
            try:
                if isinstance(message, list):
                    answers = [a for a in (handle(conn, m, caller) for m in message) if a is not None]
                else:
                    answers = handle(conn, message, caller)
            except Exception as e:
                problem = disk.problem(e)
                if problem is None:
                    print(f"mcp: request failed:\n{traceback.format_exc()}", file=sys.stderr, flush=True)
                else:
                    print(f"mcp: {type(e).__name__}: {e}", file=sys.stderr, flush=True)
                answers = _error(message.get("id") if isinstance(message, dict) else None, -32603,
                                 problem.detail if problem else "internal error")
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
