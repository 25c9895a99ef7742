"""Agents' event streams read into run logs: whole runs of Claude Code's and
Codex's events, cut into lines as a pipe delivers them, with what can go wrong
in them — errors, garbage, huge lines, a missing result, an agent killed
mid-line."""

import json
import unittest

from corvela.lib.agents import claude, codex, stream


def event(**fields) -> bytes:
    return json.dumps(fields).encode() + b"\n"


INIT = event(type="system", subtype="init", session_id="s-1", model="claude-sonnet-5-5", permissionMode="acceptEdits")
SAID = event(type="assistant", session_id="s-1", message={"content": [
    {"type": "text", "text": "Looking."}, {"type": "tool_use", "id": "t1", "name": "Read",
                                           "input": {"file_path": "/w/src/app.py"}}]})


def result(**fields) -> bytes:
    return event(**{"type": "result", "subtype": "success", "is_error": False, "num_turns": 3, "session_id": "s-1",
                    "result": "Done.", "total_cost_usd": 0.0123, "duration_ms": 4200, **fields})


def read(reading: stream.Reading, output: bytes, chunk: int = 7, limit: int = stream.MAX_LINE) -> list[str]:
    """The log lines, with the output delivered in small pieces as a pipe may."""
    lines, logged = stream.Lines(limit), []
    for start in range(0, len(output), chunk):
        for line in lines.feed(output[start:start + chunk]):
            logged += reading.line(line)
    tail = lines.end()
    if tail is not None:
        logged += reading.cut_off(tail)
    return logged


class ClaudeStreams(unittest.TestCase):
    def test_streams_and_what_becomes_of_the_run(self):
        huge = "x" * (5 * 1024 * 1024)
        cases = [
            # name, output, exit code, verdict (None: succeeded), turns, a line the log shows
            ("success", INIT + SAID + result(), 0, None, 3, "[result] success · 3 turns · $0.0123 · 4.2 s"),
            ("error result", INIT + result(is_error=True, result="API Error: 529 overloaded"), 1,
             "API Error: 529 overloaded", 3, "[result] error · 3 turns · $0.0123 · 4.2 s"),
            ("exit 0 with is_error", INIT + result(is_error=True, result="Credit balance is too low"), 0,
             "Credit balance is too low", 3, "[result] error · 3 turns · $0.0123 · 4.2 s"),
            ("max turns", INIT + result(subtype="error_max_turns", is_error=True, result=None, num_turns=50), 0,
             "the agent ended with error_max_turns", 50, "[result] error_max_turns · 50 turns · $0.0123 · 4.2 s"),
            ("garbage line", INIT + b"npm WARN something odd\n" + result(), 0, None, 3,
             "[output] npm WARN something odd"),
            ("a 5 MB line", INIT + event(type="user", message={"content": [
                {"type": "tool_result", "tool_use_id": "t1", "content": huge}]}) + result(), 0, None, 3,
             "  ← " + "x" * 200 + "…"),
            ("no result line", INIT + SAID, 0, "the agent ended without reporting a result", None, "→ Read src/app.py"),
            ("killed mid-line", INIT + SAID[:40], -9, None, None,
             "[stream] the output ended in the middle of an event (40 bytes)"),
            ("refused tools", INIT + result(permission_denials=[
                {"tool_name": "Bash", "tool_use_id": "t2", "tool_input": {"command": "git push"}}]), 0, None, 3,
             "[refused] Bash git push"),
        ]
        for name, output, code, verdict, turns, shown in cases:
            with self.subTest(name):
                reading = claude.Reading("/w")
                logged = read(reading, output, chunk=65536 if len(output) > 100000 else 7)
                self.assertIn(shown, logged)
                self.assertEqual((reading.verdict(code), reading.num_turns, reading.session_id),
                                 (verdict, turns, "s-1"))

    def test_a_line_past_the_limit_is_skipped_and_said_so(self):
        reading = claude.Reading("/w")
        logged = read(reading, INIT + b'{"type":"assistant","padding":"' + b"y" * 5000 + b'"}\n' + result(),
                      chunk=300, limit=1000)
        self.assertIn("[stream] an event of 5033 bytes was too long to read and was skipped", logged)
        self.assertIsNone(reading.verdict(0))

    def test_a_resume_of_a_lost_session_is_told_apart(self):
        reading = claude.Reading("/w")
        read(reading, result(subtype="error_during_execution", is_error=True, num_turns=0, result=None,
                             errors=["No conversation found with session ID: s-0"],
                             startup_failure_reason="resume_target_not_found"))
        self.assertTrue(reading.session_missing)
        self.assertIn("No conversation found", reading.verdict(1))


class CodexStreams(unittest.TestCase):
    def test_streams_and_what_becomes_of_the_run(self):
        started = event(type="thread.started", thread_id="th-1") + event(type="turn.started")
        command = event(type="item.completed", item={"id": "i1", "type": "command_execution", "command": "bash -lc ls",
                                                     "aggregated_output": "README.md\n", "exit_code": 0,
                                                     "status": "completed"})
        message = event(type="item.completed", item={"id": "i2", "type": "agent_message", "text": "All done."})
        completed = event(type="turn.completed", usage={"input_tokens": 100, "output_tokens": 20})
        cases = [
            ("success", started + command + message + completed, 0, None, 1, "→ $ bash -lc ls"),
            ("turn failed", started + event(type="turn.failed", error={"message": "model overloaded"}), 1,
             "model overloaded", None, "[turn] failed: model overloaded"),
            ("error event", started + event(type="error", message="stream disconnected"), 1, "stream disconnected",
             None, "[error] stream disconnected"),
            ("no completed turn", started + message, 0, "the agent ended without reporting a result", None,
             "All done."),
        ]
        for name, output, code, verdict, turns, shown in cases:
            with self.subTest(name):
                reading = codex.Reading()
                self.assertIn(shown, read(reading, output))
                self.assertEqual((reading.verdict(code), reading.num_turns, reading.session_id),
                                 (verdict, turns, "th-1"))


if __name__ == "__main__":
    unittest.main()
