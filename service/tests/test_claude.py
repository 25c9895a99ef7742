"""Tickets run by the real Claude Code CLI, against a local stand-in of its model
API: the worker starts it in the ticket's worktree, it writes and commits with
its own tools and comments through our MCP server, and the run's record and log
say what happened. Revisions resume its session; failures, a killed agent and a
cancelled ticket end as they should."""

import glob
import json
import os
import signal
import subprocess
import tempfile
import unittest

from corvela.lib import config
from tests.harness import Service, wait_for
from tests.model_api import Hang, ModelApi, Refuse, prompt_of, text, tool

CLI = os.path.join(os.path.dirname(os.path.abspath(__file__)), "agent-clis", "node_modules", "@anthropic-ai",
                   "claude-code-linux-x64", "claude")
INSTRUCTIONS = "Add a file hello.txt that says hi, and commit it."


def git(*args: str) -> str:
    return subprocess.run(["git", *args], check=True, capture_output=True, text=True, stdin=subprocess.DEVNULL).stdout


def cli_processes(leaders_only: bool = False) -> list[int]:
    """Running processes of the CLI's program; with leaders_only, those the worker
    started (each leads a process group of its own), not what they started."""
    wanted, found = os.path.realpath(CLI), []
    for entry in os.listdir("/proc"):
        try:
            if entry.isdigit() and os.readlink(f"/proc/{entry}/exe") == wanted and \
                    (not leaders_only or os.getpgid(int(entry)) == int(entry)):
                found.append(int(entry))
        except OSError:
            pass
    return found


class ClaudeCode(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        assert os.access(CLI, os.X_OK), f"{CLI} is missing — scripts/setup installs it"
        cls.tmp = tempfile.TemporaryDirectory(prefix="corvela-claude-")
        bin_dir, cls.home = os.path.join(cls.tmp.name, "bin"), os.path.join(cls.tmp.name, "home")
        os.makedirs(bin_dir)
        os.makedirs(cls.home)
        os.symlink(CLI, os.path.join(bin_dir, "claude"))
        cls.repo = os.path.join(cls.tmp.name, "code", "app")
        git("init", "-q", "-b", "main", cls.repo)
        git("-C", cls.repo, "-c", "user.name=t", "-c", "user.email=t@t", "commit", "-q", "--allow-empty", "-m", "init")
        cls.api = ModelApi()
        identity = {f"GIT_{who}_{what}": value for who in ("AUTHOR", "COMMITTER")
                    for what, value in (("NAME", "Agent"), ("EMAIL", "agent@example.com"))}
        cls.service = Service(PATH=f"{bin_dir}:{os.environ['PATH']}", HOME=cls.home, ANTHROPIC_BASE_URL=cls.api.url,
                              ANTHROPIC_API_KEY="standin-key", CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC="1",
                              DISABLE_AUTOUPDATER="1", **identity).start()

    @classmethod
    def tearDownClass(cls):
        cls.service.stop()
        cls.api.close()
        cls.tmp.cleanup()

    def ticket(self, title: str, **fields) -> dict:
        return self.service.ok("POST", "/api/tickets", {"title": title, "repo_path": self.repo,
                                                         "instructions": INSTRUCTIONS, **fields})

    def worktree(self, ticket: dict) -> str:
        return os.path.join(self.service.data, "worktrees", f"app-{ticket['id']}")

    def run_again(self, ticket: dict, runs: int) -> dict:
        self.service.ok("PATCH", f"/api/tickets/{ticket['id']}", {"status": "ready"})
        return wait_for(lambda: len((t := self.service.ok("GET", f"/api/tickets/{ticket['id']}"))["runs"]) == runs
                        and t["status"] in ("in_review", "blocked") and t, 60, f"run {runs} of #{ticket['id']}")

    def log(self, run: dict) -> str:
        return self.service.request("GET", f"/api/runs/{run['id']}/log")[2]

    def test_a_ticket_is_implemented_then_revised_in_the_same_session(self):
        self.assertEqual([a["name"] for a in self.service.ok("GET", "/api/agents")][0], "claude")
        ticket = self.ticket("Say hello")
        self.assertEqual((ticket["agent"], ticket["params"]["model"]), ("claude", "sonnet"))
        worktree = self.worktree(ticket)
        self.api.answer(
            [text("I'll add the file."), tool("Write", file_path=f"{worktree}/hello.txt", content="hi\n")],
            [tool("Bash", command="git add hello.txt && git commit -qm 'Add hello'", description="Commit")],
            [tool("mcp__corvela__add_comment", body="Added hello.txt.")],
            [text("Done: hello.txt is committed.")])
        done = self.run_again(ticket, 1)
        self.assertEqual(done["status"], "in_review", self.log(done["runs"][0]))
        run = done["runs"][0]
        self.assertEqual(git("-C", self.repo, "log", "--format=%s", f"main..{done['branch']}").split("\n")[0], "Add hello")
        self.assertEqual((run["status"], run["num_turns"], done["num_turns"]), ("succeeded", 4, 4))
        session = run["session_id"]
        self.assertRegex(session, r"^[0-9a-f-]{36}$")
        self.assertEqual(done["session_id"], session)
        self.assertEqual([(c["author"], c["body"]) for c in done["comments"]], [("claude", "Added hello.txt.")])

        log = self.log(run)
        for line in ("corvela: starting Claude Code 2.1.348: a new session, permissions edits_and_shell",
                     f"[session] {session}", "I'll add the file.", "→ Write hello.txt", "  ← File created",
                     "→ Bash git add hello.txt && git commit -qm 'Add hello'", "→ mcp__corvela__add_comment",
                     "Done: hello.txt is committed.", "[result] success · 4 turns", "corvela: the agent exited with 0"):
            self.assertIn(line, log)
        self.assertNotIn('{"type"', log)
        first = self.api.requests[0]
        self.assertEqual(prompt_of(first), INSTRUCTIONS)
        system = "".join(block["text"] for block in first["system"])
        self.assertIn(f"ticket #{ticket['id']} \"Say hello\"", system)
        run_logs = os.path.join(self.service.data, "run-logs")
        with open(os.path.join(run_logs, f"run-{run['id']}.events.jsonl")) as f:
            events = [json.loads(line) for line in f]
        self.assertEqual((events[0]["subtype"], events[-1]["type"]), ("init", "result"))
        # The run's MCP token went with the run, and was written nowhere.
        self.assertFalse(os.path.exists(os.path.join(run_logs, f"run-{run['id']}.mcp.json")))
        for name in os.listdir(run_logs):
            with open(os.path.join(run_logs, name), errors="replace") as f:
                self.assertNotIn("Bearer", f.read(), name)

        # A review comment sends the agent back into the same session with just that comment.
        self.service.ok("POST", f"/api/tickets/{ticket['id']}/comments", {"body": "Please also add bye.txt."})
        self.api.answer([tool("Write", file_path=f"{worktree}/bye.txt", content="bye\n")],
                        [tool("Bash", command="git add bye.txt && git commit -qm 'Add bye'")], [text("Added bye.txt.")])
        revised = self.run_again(ticket, 2)
        run = revised["runs"][1]
        self.assertEqual((revised["status"], run["kind"], run["session_id"]), ("in_review", "revise", session))
        self.assertIn(f"resuming session {session}", self.log(run))
        prompt = prompt_of(self.api.requests[0])
        self.assertIn("Please also add bye.txt.", prompt)
        self.assertNotIn(INSTRUCTIONS, prompt)
        self.assertIn(INSTRUCTIONS, json.dumps(self.api.requests[0]["messages"]))
        self.assertEqual(git("-C", self.repo, "log", "--format=%s", f"main..{done['branch']}").split(), ["Add", "bye", "Add", "hello"])

        # A session that is gone: a fresh one, told the instructions and the new comment.
        for stored in glob.glob(os.path.join(self.home, ".claude", "projects", "*", f"{session}.jsonl")):
            os.unlink(stored)
        self.service.ok("POST", f"/api/tickets/{ticket['id']}/comments", {"body": "One more look, please."})
        self.api.answer([text("Looked again; nothing to change.")])
        again = self.run_again(ticket, 3)
        run = again["runs"][2]
        self.assertEqual(again["status"], "in_review", self.log(run))
        self.assertIn(f"the agent's session {session} is gone — starting a fresh session", self.log(run))
        prompt = prompt_of(self.api.requests[-1])
        self.assertIn(INSTRUCTIONS, prompt)
        self.assertIn("One more look, please.", prompt)
        self.assertNotIn("Please also add bye.txt.", prompt)
        self.assertNotEqual(run["session_id"], session)

    def test_a_model_the_agent_does_not_offer_runs_with_its_default(self):
        ticket = self.ticket("Other model", params={"model": "gpt-4o"})
        self.api.answer([text("Nothing to do.")])
        done = self.run_again(ticket, 1)
        log = self.log(done["runs"][0])
        self.assertIn("Claude Code does not offer the model 'gpt-4o', so it runs with its default, sonnet", log)
        self.assertEqual((done["status"], done["runs"][0]["model"]), ("in_review", "sonnet"))

    def test_an_error_result_fails_the_run_with_the_agents_message_last(self):
        ticket = self.ticket("Refused")
        self.api.answer(Refuse(400, "the stand-in refuses this request"))
        blocked = self.run_again(ticket, 1)
        run = blocked["runs"][0]
        log = self.log(run).strip().splitlines()
        self.assertEqual((blocked["status"], run["status"]), ("blocked", "failed"), "\n".join(log))
        self.assertTrue(log[-1].startswith("corvela: the run failed: "), log[-1])
        self.assertIn("the stand-in refuses this request", log[-1])

    def test_a_killed_agent_fails_the_run_and_a_cancelled_ticket_ends_it(self):
        for name in ("killed", "cancelled"):
            with self.subTest(name):
                hang = Hang()
                self.api.answer(hang)
                ticket = self.ticket(name)
                self.service.ok("PATCH", f"/api/tickets/{ticket['id']}", {"status": "ready"})
                pids = wait_for(lambda: self.api.hanging and hang in self.api.hanging and cli_processes(True), 60,
                                "the agent to ask the model")
                if name == "killed":
                    self.assertEqual(len(pids), 1, pids)
                    os.kill(pids[0], signal.SIGKILL)
                    ended = self.service.wait_status(ticket["id"], "blocked")
                    self.assertEqual((ended["runs"][0]["status"], ended["exit_code"]), ("failed", -9),
                                     self.log(ended["runs"][0]))
                else:
                    self.service.ok("PATCH", f"/api/tickets/{ticket['id']}", {"status": "cancelled"})
                    ended = wait_for(lambda: (t := self.service.ok("GET", f"/api/tickets/{ticket['id']}"))["runs"][0]
                                     ["status"] != "running" and t, 30, "the run to end")
                    self.assertEqual((ended["status"], ended["runs"][0]["status"]), ("cancelled", "interrupted"))
                    self.assertIn("stopped: the ticket was moved out of in progress", self.log(ended["runs"][0]))
                wait_for(lambda: not cli_processes(), 15, "no agent process left")
                hang.released.set()


if __name__ == "__main__":
    unittest.main()
