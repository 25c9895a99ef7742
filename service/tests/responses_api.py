"""A local stand-in of the responses API that Codex talks to (its custom-provider
route): each model request gets the next scripted answer, streamed as server-sent
events, so the real CLI runs its real shell tool and calls our MCP server without
a network. Every request is kept for the test to read."""

import itertools
import json
from tests import standin

from tests.standin import ScriptedApi


def shell(cmd: str) -> dict:
    return {"type": "function_call", "name": "exec_command", "arguments": json.dumps({"cmd": cmd})}


def mcp(tool: str, **given) -> dict:
    return {"type": "function_call", "name": tool, "namespace": "mcp__corvela", "arguments": json.dumps(given)}


def say(words: str) -> dict:
    return {"type": "message", "role": "assistant", "content": [{"type": "output_text", "text": words,
                                                                  "annotations": []}]}


class Fail:
    """An HTTP error for every request from then on."""

    def __init__(self, status: int = 400, message: str = "the stand-in refuses this request"):
        self.status, self.message = status, message


class ResponsesApi(ScriptedApi):
    sticky = (Fail,)
    path = "/v1"

    class Handler(standin.Handler):
        def do_POST(self):
            api = self.server.api
            body = self.body()
            answer = api.take(body, say("Nothing more to do."))
            if isinstance(answer, Fail):
                self.send_json(answer.status, {"error": {"message": answer.message, "type": "invalid_request_error"}})
                return
            number = next(api.ids)
            item = dict(answer, id=f"item_{number}", status="completed")
            if item["type"] == "function_call":
                item["call_id"] = f"call_{number}"
            response = {"id": f"resp_{number}", "object": "response", "model": body.get("model"),
                        "status": "in_progress", "output": []}
            self.send_response(200)
            self.send_header("content-type", "text/event-stream")
            self.send_header("connection", "close")
            self.end_headers()
            self.close_connection = True
            usage = {"input_tokens": 100, "input_tokens_details": {"cached_tokens": 0}, "output_tokens": 20,
                     "output_tokens_details": {"reasoning_tokens": 0}, "total_tokens": 120}
            for name, data in (
                    ("response.created", {"response": response}),
                    ("response.output_item.added", {"output_index": 0, "item": item}),
                    ("response.output_item.done", {"output_index": 0, "item": item}),
                    ("response.completed", {"response": dict(response, status="completed", output=[item],
                                                             usage=usage)})):
                self.wfile.write(f"event: {name}\ndata: {json.dumps({'type': name, **data})}\n\n".encode())

    def __init__(self):
        self.ids = itertools.count(1)
        super().__init__()

    def config(self) -> str:
        """Codex's config.toml for this stand-in, without retries so failures come at once."""
        return (f'model_provider = "standin"\n[model_providers.standin]\nname = "Stand-in"\nbase_url = "{self.url}"\n'
                'wire_api = "responses"\nenv_key = "STANDIN_KEY"\nrequest_max_retries = 0\nstream_max_retries = 0\n')


def prompt_of(request: dict) -> str:
    """The text of the last user message of a request."""
    users = [i for i in request["input"] if i.get("type") == "message" and i.get("role") == "user"]
    return "\n".join(part.get("text", "") for part in users[-1]["content"] if isinstance(part, dict))
