"""Codex in non-interactive mode (`codex exec --json`): how it is started for a
run, and its JSON-lines events read into a log a person can follow."""

import json

from corvela.lib.agents import stream

MCP_SERVER = "corvela"
# Codex has no shell-less mode: either way it writes only inside the worktree.
SANDBOX = {"edits_and_shell": "workspace-write", "edits_only": "workspace-write"}
# The variable the agent's environment carries its MCP token in, so the token is on no command line.
TOKEN_VARIABLE = "CORVELA_MCP_TOKEN"


def _setting(key: str, value: str) -> list[str]:
    return ["-c", f"{key}={json.dumps(value)}"]


def command(program: str, *, model: str, effort: str, resume: str | None, git_dirs: list[str],
            mcp_url: str | None, permissions: str) -> list[str]:
    """The argument vector of one run; the prompt goes on standard input ("-").
    The sandbox is given again on a resumed session, which would run read-only
    otherwise; the repository's git folders are writable too, so the agent can
    commit from its worktree. A run never waits for an approval nobody can give."""
    argv = [program, "exec", "-s", SANDBOX[permissions], "--skip-git-repo-check"]
    for folder in git_dirs:
        argv += ["--add-dir", folder]
    if resume:
        argv += ["resume", resume]
    argv += ["--json", *_setting("approval_policy", "never")]
    if model and model != "default":
        argv += ["-m", model]
    if effort:
        argv += _setting("model_reasoning_effort", effort)
    if mcp_url:
        server = f"mcp_servers.{MCP_SERVER}"
        argv += [*_setting(f"{server}.url", mcp_url), *_setting(f"{server}.bearer_token_env_var", TOKEN_VARIABLE),
                 *_setting(f"{server}.default_tools_approval_mode", "approve")]
    return argv + ["-"]


def _item(item: dict) -> list[str]:
    kind = item.get("type")
    if kind == "agent_message" and str(item.get("text", "")).strip():
        return str(item["text"]).strip().splitlines()
    if kind == "command_execution":
        lines = [f"→ $ {stream.short(item.get('command', ''))}"]
        output = str(item.get("aggregated_output") or "").strip()
        code = item.get("exit_code")
        status = f"exit {code}" if code is not None else str(item.get("status", ""))
        lines.append(f"  ← {status}{': ' + stream.short(output, 200) if output else ''}")
        return lines
    if kind == "file_change":
        changes = item.get("changes")
        changes = [c for c in changes if isinstance(c, dict)] if isinstance(changes, list) else []
        return [f"→ {c.get('kind', 'change')} {c.get('path', '?')}" for c in changes] or ["→ file change"]
    if kind == "mcp_tool_call":
        return [f"→ {item.get('server', '?')}.{item.get('tool', '?')} ({item.get('status', '')})"]
    if kind == "web_search":
        return [f"→ web search {stream.short(item.get('query', ''))}"]
    if kind == "todo_list":
        items = item.get("items") or []
        return [f"→ plan ({len(items)} items)"] if isinstance(items, list) else []
    if kind == "error":
        return [f"[error] {stream.short(item.get('message', ''), 400)}"]
    return []


class Reading(stream.Reading):
    def __init__(self, resuming: bool = False):
        super().__init__()
        self.resuming = resuming
        self.events = 0

    @property
    def session_missing(self) -> bool:
        """A resume that never got as far as its thread: the session it named is gone
        (Codex says so only on its standard error)."""
        return self.resuming and self.events == 0

    def line(self, line) -> list[str]:
        self.events += 1
        return super().line(line)

    def event(self, event: dict) -> list[str]:
        kind = event.get("type")
        if kind == "thread.started" and isinstance(event.get("thread_id"), str):
            self.session_id = event["thread_id"]
            return [f"[session] {self.session_id}"]
        if kind == "turn.started":
            self.failure = None
            return []
        if kind == "item.completed" and isinstance(event.get("item"), dict):
            return _item(event["item"])
        if kind == "turn.completed":
            # Errors before it were retries that came through.
            self.num_turns = (self.num_turns or 0) + 1
            self.finished, self.failure = True, None
            return ["[turn] completed"]
        if kind == "turn.failed":
            error = event.get("error") if isinstance(event.get("error"), dict) else {}
            self.failure = stream.short(error.get("message") or "the turn failed", 2000)
            self.finished = True
            return [f"[turn] failed: {self.failure}"]
        if kind == "error":
            message = stream.short(event.get("message") or "an error", 2000)
            self.failure = message
            return [f"[error] {message}"]
        return []
