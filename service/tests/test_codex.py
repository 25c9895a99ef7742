"""Tickets run by the real Codex CLI, against a local stand-in of its model API
(a custom provider in its configuration): it commits from the ticket's worktree
with its shell tool, comments through our MCP server, resumes its thread for a
revision, starts afresh when that thread is gone, and fails the run when the
model call fails."""

import glob
import json
import os
import subprocess
import tempfile
import unittest

from tests.harness import Service, wait_for
from tests.responses_api import Fail, ResponsesApi, mcp, prompt_of, say, shell

CLI = os.path.join(os.path.dirname(os.path.abspath(__file__)), "agent-clis", "node_modules", ".bin", "codex")
INSTRUCTIONS = "Add a file hello.txt that says hi, and commit it."


def git(*args: str) -> str:
    return subprocess.run(["git", *args], check=True, capture_output=True, text=True, stdin=subprocess.DEVNULL).stdout


class Codex(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        assert os.access(CLI, os.X_OK), f"{CLI} is missing — scripts/setup installs it"
        cls.tmp = tempfile.TemporaryDirectory(prefix="corvela-codex-")
        # Codex keeps its helper programs under its home, which may not be in the temporary folder.
        cls.codex_home = tempfile.TemporaryDirectory(prefix=".corvela-test-codex-", dir=os.path.expanduser("~"))
        bin_dir = os.path.join(cls.tmp.name, "bin")
        os.makedirs(bin_dir)
        os.symlink(os.path.realpath(CLI), os.path.join(bin_dir, "codex"))
        cls.repo = os.path.join(cls.tmp.name, "code", "app")
        git("init", "-q", "-b", "main", cls.repo)
        git("-C", cls.repo, "-c", "user.name=t", "-c", "user.email=t@t", "commit", "-q", "--allow-empty", "-m", "init")
        cls.api = ResponsesApi()
        with open(os.path.join(cls.codex_home.name, "config.toml"), "w") as f:
            f.write(cls.api.config())
        identity = {f"GIT_{who}_{what}": value for who in ("AUTHOR", "COMMITTER")
                    for what, value in (("NAME", "Agent"), ("EMAIL", "agent@example.com"))}
        cls.service = Service(PATH=f"{bin_dir}:{os.environ['PATH']}", CODEX_HOME=cls.codex_home.name,
                              STANDIN_KEY="standin-key", RUST_BACKTRACE="0", **identity).start()

    @classmethod
    def tearDownClass(cls):
        cls.service.stop()
        cls.api.close()
        cls.codex_home.cleanup()
        cls.tmp.cleanup()

    def ticket(self, title: str) -> dict:
        return self.service.ok("POST", "/api/tickets", {"title": title, "repo_path": self.repo, "agent": "codex",
                                                         "params": {"model": "default", "effort": "high"},
                                                         "instructions": INSTRUCTIONS})

    def run_again(self, ticket: dict, runs: int) -> dict:
        self.service.ok("PATCH", f"/api/tickets/{ticket['id']}", {"status": "ready"})
        return wait_for(lambda: len((t := self.service.ok("GET", f"/api/tickets/{ticket['id']}"))["runs"]) == runs
                        and t["status"] in ("in_review", "blocked") and t, 90, f"run {runs} of #{ticket['id']}")

    def log(self, run: dict) -> str:
        return self.service.request("GET", f"/api/runs/{run['id']}/log")[2]

    def test_a_ticket_is_implemented_then_revised_in_the_same_thread(self):
        self.assertEqual([a["name"] for a in self.service.ok("GET", "/api/agents")], ["codex", "demo"])
        ticket = self.ticket("Say hello")
        self.api.answer(shell("printf 'hi\\n' > hello.txt && git add hello.txt && git commit -qm 'Add hello'"),
                        mcp("add_comment", body="Added hello.txt."), say("Done: hello.txt is committed."))
        done = self.run_again(ticket, 1)
        run = done["runs"][0]
        log = self.log(run)
        self.assertEqual(done["status"], "in_review", log)
        self.assertEqual(git("-C", self.repo, "log", "--format=%s", f"main..{done['branch']}"), "Add hello\n")
        thread = run["session_id"]
        self.assertRegex(thread, r"^[0-9a-f-]{36}$")
        self.assertEqual((run["num_turns"], done["session_id"]), (1, thread))
        self.assertEqual([(c["author"], c["body"]) for c in done["comments"]], [("codex", "Added hello.txt.")])
        for line in ("corvela: starting Codex 0.177.3: a new session, permissions edits_and_shell",
                     f"[session] {thread}", "→ $ /bin/bash -lc \"printf 'hi\\\\n' > hello.txt && git add hello.txt",
                     "→ corvela.add_comment (completed)", "Done: hello.txt is committed.", "[turn] completed",
                     "corvela: the agent exited with 0"):
            self.assertIn(line, log)
        first = self.api.requests[0]
        self.assertIn(INSTRUCTIONS, prompt_of(first))
        self.assertIn(f"ticket #{ticket['id']} \"Say hello\"", prompt_of(first))
        self.assertEqual(first["reasoning"]["effort"], "high")

        self.service.ok("POST", f"/api/tickets/{ticket['id']}/comments", {"body": "Please also add bye.txt."})
        self.api.answer(shell("echo bye > bye.txt && git add bye.txt && git commit -qm 'Add bye'"), say("Added."))
        revised = self.run_again(ticket, 2)
        run = revised["runs"][1]
        self.assertEqual((revised["status"], run["kind"], run["session_id"]), ("in_review", "revise", thread),
                         self.log(run))
        self.assertIn(f"resuming session {thread}", self.log(run))
        prompt = prompt_of(self.api.requests[0])
        self.assertIn("Please also add bye.txt.", prompt)
        self.assertNotIn(INSTRUCTIONS, prompt)
        self.assertIn(INSTRUCTIONS, json.dumps(self.api.requests[0]["input"]))
        self.assertEqual(git("-C", self.repo, "log", "--format=%s", f"main..{done['branch']}"), "Add bye\nAdd hello\n")

        for stored in glob.glob(os.path.join(self.codex_home.name, "sessions", "**", f"*{thread}.jsonl"), recursive=True):
            os.unlink(stored)
        self.service.ok("POST", f"/api/tickets/{ticket['id']}/comments", {"body": "One more look, please."})
        self.api.answer(say("Looked again; nothing to change."))
        again = self.run_again(ticket, 3)
        run = again["runs"][2]
        self.assertEqual(again["status"], "in_review", self.log(run))
        self.assertIn(f"the agent's session {thread} is gone — starting a fresh session", self.log(run))
        prompt = prompt_of(self.api.requests[-1])
        self.assertIn(INSTRUCTIONS, prompt)
        self.assertIn("One more look, please.", prompt)
        self.assertNotEqual(run["session_id"], thread)

    def test_a_failed_model_call_fails_the_run_with_its_message_last(self):
        ticket = self.ticket("Refused")
        self.api.answer(Fail(400, "the stand-in refuses this request"))
        blocked = self.run_again(ticket, 1)
        log = self.log(blocked["runs"][0]).strip().splitlines()
        self.assertEqual((blocked["status"], blocked["runs"][0]["status"]), ("blocked", "failed"), "\n".join(log))
        self.assertTrue(log[-1].startswith("corvela: the run failed: "), log[-1])
        self.assertIn("the stand-in refuses this request", log[-1])


if __name__ == "__main__":
    unittest.main()
