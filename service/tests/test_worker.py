"""The worker running tickets: the demo agent, a command agent in a git worktree,
cancelling, time-outs and the order of the queue."""

import json
import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

from tests.harness import Service, wait_for

AGENT = textwrap.dedent("""
    import json, os, sys, time
    text = sys.stdin.read()
    with open("instructions-seen.txt", "w") as f:
        f.write(text)
    print("agent in", os.getcwd(), "for run", os.environ["CORVELA_RUN_ID"], "model", os.environ["CORVELA_MODEL"])
    print("token leaked" if "CORVELA_AUTH_TOKEN" in os.environ else "no token here")
    if "sleep" in text:
        time.sleep(60)
    with open(os.environ["CORVELA_RESULT_FILE"], "w") as f:
        json.dump({"num_turns": 3, "pr_url": "https://git.example/pr/1", "session_id": "agent-session"}, f)
    sys.exit(3 if "fail" in text else 0)
""")


def git(*args: str) -> str:
    return subprocess.run(["git", *args], check=True, capture_output=True, text=True, stdin=subprocess.DEVNULL).stdout


class DemoAgent(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.service = Service(CORVELA_DEMO_SECONDS="0.3").start()

    @classmethod
    def tearDownClass(cls):
        cls.service.stop()

    def test_a_run_goes_to_review_with_its_fields_filled(self):
        ticket = self.service.ok("POST", "/api/tickets", {"title": "demo", "repo_path": self.service.data,
                                                           "status": "ready", "instructions": "hello"})
        done = self.service.wait_status(ticket["id"], "in_review")
        run = done["runs"][-1]
        self.assertEqual((run["status"], run["exit_code"], run["num_turns"], run["kind"]), ("succeeded", 0, 7, "implement"))
        self.assertEqual((done["exit_code"], done["num_turns"], done["last_run_kind"]), (0, 7, "implement"))
        self.assertTrue(done["session_id"])
        self.assertTrue(done["started_at"])
        log = self.service.request("GET", f"/api/runs/{run['id']}/log")[2]
        self.assertIn("[simulated] this is the demo agent", log)

        # Requested changes run again as a revision.
        self.service.ok("PATCH", f"/api/tickets/{ticket['id']}", {"status": "ready"})
        again = wait_for(lambda: len((t := self.service.ok("GET", f"/api/tickets/{ticket['id']}"))["runs"]) == 2
                         and t["status"] == "in_review" and t, 30, "a second run")
        self.assertEqual(again["runs"][-1]["kind"], "revise")

    def test_a_failing_run_blocks_the_ticket(self):
        ticket = self.service.ok("POST", "/api/tickets", {"title": "fails", "repo_path": self.service.data,
                                                           "status": "ready", "instructions": "x #demo-fail"})
        blocked = self.service.wait_status(ticket["id"], "blocked")
        self.assertEqual((blocked["runs"][-1]["status"], blocked["exit_code"]), ("failed", 1))

    def test_oldest_ready_ticket_runs_first(self):
        self.service.seed({"tickets": [
            {"id": 300, "title": "newest", "status": "ready", "repo_path": self.service.data, "created_at": "2024-01-03T00:00:00Z"},
            {"id": 301, "title": "oldest", "status": "ready", "repo_path": self.service.data, "created_at": "2024-01-01T00:00:00Z"},
            {"id": 302, "title": "middle", "status": "ready", "repo_path": self.service.data, "created_at": "2024-01-02T00:00:00Z"}]})
        for ticket_id in (300, 301, 302):
            self.service.wait_status(ticket_id, "in_review")
        first_run = {i: self.service.ok("GET", f"/api/tickets/{i}")["runs"][0]["id"] for i in (300, 301, 302)}
        self.assertEqual(sorted(first_run, key=first_run.get), [301, 302, 300])


class LongRuns(unittest.TestCase):
    def test_cancelling_stops_the_run_and_a_timeout_blocks_the_ticket(self):
        service = Service(CORVELA_DEMO_SECONDS="60", CORVELA_RUN_TIMEOUT="1").start()
        self.addCleanup(service.stop)
        timed = service.ok("POST", "/api/tickets", {"title": "slow", "repo_path": service.data, "status": "ready"})
        blocked = service.wait_status(timed["id"], "blocked")
        self.assertEqual((blocked["runs"][-1]["status"], blocked["runs"][-1]["exit_code"]), ("timeout", None))

        service.ok("PATCH", f"/api/tickets/{timed['id']}", {"status": "ready"})
        service.wait_status(timed["id"], "in_progress")
        # The second run is recorded a moment after the ticket moves; cancelled before it, there would be none.
        wait_for(lambda: len(service.ok("GET", f"/api/tickets/{timed['id']}")["runs"]) == 2, 30, "the second run")
        service.ok("PATCH", f"/api/tickets/{timed['id']}", {"status": "cancelled"})
        run = wait_for(lambda: (r := service.ok("GET", f"/api/tickets/{timed['id']}")["runs"][-1])["status"] != "running"
                       and r, 30, "the run to stop")
        self.assertEqual(run["status"], "interrupted")
        self.assertEqual(service.ok("GET", f"/api/tickets/{timed['id']}")["status"], "cancelled")


class CommandAgent(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        script = os.path.join(cls.tmp.name, "agent.py")
        with open(script, "w") as f:
            f.write(AGENT)
        cls.repo = os.path.join(cls.tmp.name, "code", "app")
        git("init", "-q", "-b", "main", cls.repo)
        git("-C", cls.repo, "-c", "user.name=t", "-c", "user.email=t@t", "commit", "-q", "--allow-empty", "-m", "init")
        cls.service = Service(CORVELA_AGENT_COMMAND=f"{sys.executable} {script}",
                              CORVELA_AGENT_MODELS="big,small", CORVELA_AGENT_EFFORTS="")
        # An agent of the agents file that takes its prompt as the last argument.
        echo = os.path.join(cls.tmp.name, "echo.py")
        with open(echo, "w") as f:
            f.write("import json, sys\nwith open('argv.json', 'w') as f:\n    json.dump(sys.argv[1:], f)\n")
        with open(os.path.join(cls.service.data, "agents.toml"), "w") as f:
            f.write(f'[[agent]]\nname = "echo"\ncommand = [{json.dumps(sys.executable)}, {json.dumps(echo)}, '
                    '"--model={model}"]\nprompt = "argument"\nmodels = ["m1", "m2"]\n')
        cls.service.start()

    @classmethod
    def tearDownClass(cls):
        cls.service.stop()
        cls.tmp.cleanup()

    def test_agents_list_the_file_then_the_command(self):
        agents = self.service.ok("GET", "/api/agents")
        self.assertEqual([a["name"] for a in agents], ["echo", "command", "demo"])
        self.assertEqual((agents[1]["models"], agents[1]["efforts"], agents[1]["default_model"]), (["big", "small"], [], "big"))

    def test_a_prompt_as_argument_and_a_revision_told_the_new_comments(self):
        ticket = self.service.ok("POST", "/api/tickets", {"title": "Echo", "repo_path": self.repo, "agent": "echo",
                                                           "params": {"model": "m2"}, "instructions": "do it"})
        self.service.ok("POST", f"/api/tickets/{ticket['id']}/comments", {"body": "an early thought"})
        self.service.ok("PATCH", f"/api/tickets/{ticket['id']}", {"status": "ready"})
        done = self.service.wait_status(ticket["id"], "in_review")
        with open(os.path.join(done["worktree_path"], "argv.json")) as f:
            self.assertEqual(json.load(f), ["--model=m2", "do it"])
        self.service.ok("POST", f"/api/tickets/{ticket['id']}/comments", {"body": "rename the flag"})
        self.service.ok("PATCH", f"/api/tickets/{ticket['id']}", {"status": "ready"})
        wait_for(lambda: len((t := self.service.ok("GET", f"/api/tickets/{ticket['id']}"))["runs"]) == 2
                 and t["status"] == "in_review", 30, "the revision")
        with open(os.path.join(done["worktree_path"], "argv.json")) as f:
            prompt = json.load(f)[-1]
        # An agent without sessions starts fresh: the instructions, then only what was said since.
        self.assertTrue(prompt.startswith("do it\n"), prompt)
        self.assertIn("rename the flag", prompt)
        self.assertNotIn("an early thought", prompt)

    def test_runs_in_a_worktree_on_a_ticket_branch_with_instructions_on_stdin(self):
        ticket = self.service.ok("POST", "/api/tickets", {"title": "Add a thing!", "repo_path": self.repo,
                                                           "agent": "command", "status": "ready",
                                                           "instructions": "build it"})
        self.assertEqual(ticket["params"], {"model": "big"})
        done = self.service.wait_status(ticket["id"], "in_review")
        self.assertEqual(done["branch"], f"corvela/{ticket['id']}-add-a-thing")
        worktree = done["worktree_path"]
        with open(os.path.join(worktree, "instructions-seen.txt")) as f:
            self.assertEqual(f.read(), "build it")
        self.assertIn(done["branch"], git("-C", self.repo, "branch", "--list"))
        self.assertEqual((done["num_turns"], done["pr_url"], done["session_id"]),
                         (3, "https://git.example/pr/1", "agent-session"))
        log = self.service.request("GET", f"/api/runs/{done['runs'][-1]['id']}/log")[2]
        self.assertIn(f"agent in {worktree}", log)
        self.assertIn("no token here", log)

    def test_exit_status_and_missing_repository_block_the_ticket(self):
        cases = [("fails", self.repo, "please fail", 3), ("no repo", os.path.join(self.tmp.name, "none"), "x", None)]
        for name, repo, instructions, code in cases:
            with self.subTest(name):
                ticket = self.service.ok("POST", "/api/tickets", {"title": name, "repo_path": repo, "agent": "command",
                                                                   "status": "ready", "instructions": instructions})
                blocked = self.service.wait_status(ticket["id"], "blocked")
                self.assertEqual((blocked["runs"][-1]["status"], blocked["exit_code"]), ("failed", code))


if __name__ == "__main__":
    unittest.main()
