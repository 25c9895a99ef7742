"""A local stand-in of the model API that Claude Code talks to: each request of
the conversation gets the next scripted answer, streamed as the real API streams
it, so the real CLI runs its real tools (writing files, running git, calling our
MCP server) without a network. Side requests (those without tools) get a short
text. Every request is kept for the test to read."""

import json
import threading
from tests import standin

from tests.standin import ScriptedApi


def text(words: str) -> dict:
    return {"type": "text", "text": words}


def tool(name: str, **given) -> dict:
    return {"type": "tool_use", "name": name, "input": given}


class Hang:
    """An answer that never comes, until the test lets it go."""

    def __init__(self):
        self.released = threading.Event()


class Refuse:
    """An error answer of the API, given to every request from then on: the CLI
    tries again before it gives up."""

    def __init__(self, status: int = 400, message: str = "prompt is too long"):
        self.status, self.message = status, message


class ModelApi(ScriptedApi):
    sticky = (Refuse,)

    class Handler(standin.Handler):
        def do_POST(self):
            api = self.server.api
            body = self.body()
            if not self.path.startswith("/v1/messages") or "count_tokens" in self.path:
                self.send_json(200, {"input_tokens": 10})
                return
            if not body.get("tools"):
                self._stream(body, [text("ok")], 0)
                return
            answer = api.take(body, [text("Nothing more to do.")])
            if isinstance(answer, Hang):
                api.hanging.append(answer)
                answer.released.wait(120)
                return
            if isinstance(answer, Refuse):
                self.send_json(answer.status, {"type": "error", "error": {"type": "invalid_request_error",
                                                                       "message": answer.message}})
                return
            self._stream(body, answer, len(api.requests))

        def _stream(self, body: dict, blocks: list[dict], number: int) -> None:
            self.send_response(200)
            self.send_header("content-type", "text/event-stream")
            self.end_headers()

            def event(name: str, data: dict) -> None:
                self.wfile.write(f"event: {name}\ndata: {json.dumps(data)}\n\n".encode())

            event("message_start", {"type": "message_start", "message": {
                "id": "msg_standin", "type": "message", "role": "assistant", "model": body.get("model"),
                "content": [], "stop_reason": None, "usage": {"input_tokens": 10, "output_tokens": 1}}})
            stop = "end_turn"
            for index, block in enumerate(blocks):
                if block["type"] == "text":
                    event("content_block_start", {"type": "content_block_start", "index": index,
                                                  "content_block": {"type": "text", "text": ""}})
                    delta = {"type": "text_delta", "text": block["text"]}
                else:
                    stop = "tool_use"
                    event("content_block_start", {"type": "content_block_start", "index": index, "content_block": {
                        "type": "tool_use", "id": f"toolu_{number}_{index}", "name": block["name"], "input": {}}})
                    delta = {"type": "input_json_delta", "partial_json": json.dumps(block["input"])}
                event("content_block_delta", {"type": "content_block_delta", "index": index, "delta": delta})
                event("content_block_stop", {"type": "content_block_stop", "index": index})
            event("message_delta", {"type": "message_delta", "delta": {"stop_reason": stop},
                                    "usage": {"output_tokens": 5}})
            event("message_stop", {"type": "message_stop"})

    def __init__(self):
        self.hanging: list[Hang] = []
        super().__init__()

    def close(self) -> None:
        for hang in self.hanging:
            hang.released.set()
        super().close()


def prompt_of(request: dict) -> str:
    """What the user said last in a request: the text of its last user message,
    without the reminders the CLI adds to it or the tool results."""
    content = [m for m in request["messages"] if m["role"] == "user"][-1]["content"]
    if isinstance(content, str):
        return content
    return "\n".join(b["text"] for b in content if isinstance(b, dict) and b.get("type") == "text"
                     and not b["text"].startswith("<system-reminder>"))
