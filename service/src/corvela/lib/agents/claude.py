"""Claude Code in headless mode: how it is started for a run, and its stream-json
events read into a log a person can follow."""

import os

from corvela.lib.agents import stream

MCP_SERVER = "corvela"
# What the agent may do without asking, which in a headless run means at all.
PERMISSIONS = {
    "edits_and_shell": ("Bash", f"mcp__{MCP_SERVER}"),
    "edits_only": (f"mcp__{MCP_SERVER}",),
}
# The input field that says the most about a call of each built-in tool.
_TOOL_SUBJECT = {"Bash": "command", "Write": "file_path", "Edit": "file_path", "MultiEdit": "file_path",
                 "Read": "file_path", "NotebookEdit": "notebook_path", "Glob": "pattern", "Grep": "pattern",
                 "WebFetch": "url", "WebSearch": "query", "Task": "description", "Agent": "description"}


def command(program: str, *, model: str, effort: str, resume: str | None, system_prompt: str,
            mcp_config: str | None, permissions: str) -> list[str]:
    """The argument vector of one run; the prompt goes on standard input."""
    argv = [program, "-p", "--output-format", "stream-json", "--verbose", "--model", model,
            "--permission-mode", "acceptEdits", "--allowedTools", ",".join(PERMISSIONS[permissions]),
            "--append-system-prompt", system_prompt]
    if effort:
        argv += ["--effort", effort]
    if mcp_config:
        argv += ["--mcp-config", mcp_config]
    if resume:
        argv += ["--resume", resume]
    return argv


def mcp_config(url: str, token: str) -> dict:
    return {"mcpServers": {MCP_SERVER: {"type": "http", "url": url, "headers": {"Authorization": f"Bearer {token}"}}}}


def _tool_call(block: dict, cwd: str) -> str:
    name = str(block.get("name", "?"))
    given = block.get("input")
    given = given if isinstance(given, dict) else {}
    subject = given.get(_TOOL_SUBJECT.get(name, ""))
    if isinstance(subject, str) and subject:
        if subject.startswith(cwd + os.sep):
            subject = os.path.relpath(subject, cwd)
        return f"→ {name} {stream.short(subject)}"
    if name == "TodoWrite" and isinstance(given.get("todos"), list):
        return f"→ {name} ({len(given['todos'])} items)"
    return f"→ {name} {stream.short(stream.compact(given))}" if given else f"→ {name}"


def _tool_result(block: dict) -> str:
    content = block.get("content")
    if isinstance(content, list):
        content = "\n".join(str(part.get("text", "")) for part in content
                            if isinstance(part, dict) and part.get("type") == "text")
    text = stream.short(content or "", 200) if content else "(no output)"
    return f"  ← {'error: ' if block.get('is_error') else ''}{text}"


def _content(event: dict) -> list:
    message = event.get("message")
    content = message.get("content") if isinstance(message, dict) else None
    return [b for b in content if isinstance(b, dict)] if isinstance(content, list) else []


class Reading(stream.Reading):
    def __init__(self, cwd: str):
        super().__init__()
        self.cwd = cwd.rstrip(os.sep)
        self.session_missing = False

    def event(self, event: dict) -> list[str]:
        kind = event.get("type")
        if isinstance(event.get("session_id"), str) and event["session_id"] and not self.session_id \
                and kind in ("system", "assistant", "user"):
            self.session_id = event["session_id"]
        if kind == "system" and event.get("subtype") == "init":
            return [f"[session] {event.get('session_id', '?')} · model {event.get('model', '?')} · "
                    f"permissions {event.get('permissionMode', '?')}"]
        if kind == "assistant":
            lines = []
            for block in _content(event):
                if block.get("type") == "text" and str(block.get("text", "")).strip():
                    lines.extend(str(block["text"]).strip().splitlines())
                elif block.get("type") == "tool_use":
                    lines.append(_tool_call(block, self.cwd))
            return lines
        if kind == "user":
            return [_tool_result(b) for b in _content(event) if b.get("type") == "tool_result"]
        if kind == "result":
            return self._result(event)
        return []

    def _result(self, event: dict) -> list[str]:
        self.finished = True
        if type(event.get("num_turns")) is int:
            self.num_turns = event["num_turns"]
        if isinstance(event.get("session_id"), str) and event["session_id"] and event.get("num_turns"):
            self.session_id = event["session_id"]
        subtype = str(event.get("subtype", "?"))
        errors = [str(e) for e in event.get("errors") or [] if e] if isinstance(event.get("errors"), list) else []
        if event.get("startup_failure_reason") == "resume_target_not_found" or \
                any("No conversation found" in e for e in errors):
            self.session_missing = True
        failed = bool(event.get("is_error")) or subtype != "success"
        facts = ["error" if failed and subtype == "success" else subtype]
        if self.num_turns is not None:
            facts.append(f"{self.num_turns} turn{'s' if self.num_turns != 1 else ''}")
        if isinstance(event.get("total_cost_usd"), (int, float)):
            facts.append(f"${event['total_cost_usd']:.4f}")
        if isinstance(event.get("duration_ms"), (int, float)):
            facts.append(f"{event['duration_ms'] / 1000:.1f} s")
        lines = [f"[result] {' · '.join(facts)}"]
        denials = event.get("permission_denials")
        for denial in denials if isinstance(denials, list) else []:
            if isinstance(denial, dict):
                call = {"name": denial.get("tool_name"), "input": denial.get("tool_input")}
                lines.append("[refused] " + _tool_call(call, self.cwd).removeprefix("→ "))
        if failed:
            message = event.get("result") if isinstance(event.get("result"), str) and event["result"].strip() \
                else "; ".join(errors) or f"the agent ended with {subtype}"
            self.failure = stream.short(message, 2000)
        return lines
