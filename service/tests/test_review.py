"""The review loop on real git repositories with a bare repository as origin and a
stand-in gh: what an agent leaves is committed, the branch pushed and a pull
request opened once and reused; revisions reach it; a branch the default branch
moved away from gets a rebase run; merged work is done. And what happens without
a remote, without gh, or when they fail."""

import json
import os
import subprocess
import sys
import tempfile
import textwrap
import threading
import unittest

from corvela.lib import branches, config, db
from corvela.services.review_watch import ReviewWatch
from tests.harness import Service, wait_for

# The agent: what it does is read from the ticket's title, so each test says it there.
AGENT = textwrap.dedent("""
    import os, subprocess, sys
    sys.stdin.read()
    title, kind = os.environ["CORVELA_TICKET_TITLE"], os.environ["CORVELA_RUN_KIND"]
    git = lambda *a: subprocess.run(["git", *a], stdin=subprocess.DEVNULL)
    if kind == "rebase":
        # "[leave]": starts the rebase and stops at the conflict, as a careless agent would.
        git("rebase", "origin/main") if "[leave]" in title else git("rebase", "-X", "theirs", "origin/main")
    elif "[conflict]" in title:
        with open("shared.txt", "w") as f:
            f.write("the branch's line\\n")
        git("commit", "-qam", "Change the shared line")
    elif "[nothing]" not in title:
        with open(f"run-{os.environ['CORVELA_RUN_ID']}.txt", "w") as f:
            f.write("work\\n")
""")

# A stand-in gh: answers from a state file, records every call.
GH = textwrap.dedent("""
    import json, os, sys
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "gh-calls.jsonl"), "a") as f:
        f.write(json.dumps({"argv": sys.argv[1:], "cwd": os.getcwd()}) + "\\n")
    with open(os.path.join(here, "gh-state.json")) as f:
        state = json.load(f)
    args = sys.argv[1:]
    if args[:2] == ["auth", "status"]:
        print("Logged in to github.com account tester" if state["signed_in"] else "You are not logged into any GitHub hosts.")
        sys.exit(0 if state["signed_in"] else 1)
    if args[:2] == ["pr", "view"]:
        found = state["prs"].get(args[2]) or next((p for p in state["prs"].values() if p["url"] == args[2]), None)
        if not found:
            print(f'no pull requests found for branch "{args[2]}"', file=sys.stderr)
            sys.exit(1)
        print(json.dumps(found))
        sys.exit(0)
    if args[:2] == ["pr", "create"]:
        head = args[args.index("--head") + 1]
        url = f"https://github.example/team/app/pull/{len(state['prs']) + 1}"
        state["prs"][head] = {"url": url, "state": "OPEN", "mergedAt": None}
        with open(os.path.join(here, "gh-state.json"), "w") as f:
            json.dump(state, f)
        print(url)
        sys.exit(0)
    sys.exit(2)
""")

IDENTITY = {f"GIT_{who}_{what}": value for who in ("AUTHOR", "COMMITTER")
            for what, value in (("NAME", "Tester"), ("EMAIL", "tester@example.com"))}


def git(*args: str) -> str:
    return subprocess.run(["git", *args], check=True, capture_output=True, text=True, stdin=subprocess.DEVNULL,
                          env={**os.environ, **IDENTITY}).stdout


class ReviewLoop(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="corvela-review-")
        root = cls.tmp.name
        cls.bin = os.path.join(root, "bin")
        os.makedirs(cls.bin)
        cls.gh = os.path.join(cls.bin, "gh")
        with open(cls.gh, "w") as f:
            f.write(f"#!{sys.executable}\n{GH}")
        os.chmod(cls.gh, 0o755)
        cls.set_gh(signed_in=True, prs={})
        agent = os.path.join(root, "agent.py")
        with open(agent, "w") as f:
            f.write(AGENT)
        cls.origin = os.path.join(root, "origin.git")
        git("init", "-q", "--bare", "-b", "main", cls.origin)
        seed = os.path.join(root, "seed")
        git("clone", "-q", cls.origin, seed)
        with open(os.path.join(seed, "shared.txt"), "w") as f:
            f.write("the first line\n")
        git("-C", seed, "add", "shared.txt")
        git("-C", seed, "commit", "-qm", "init")
        git("-C", seed, "push", "-q", "origin", "HEAD:main")
        cls.upstream = seed
        cls.repo = os.path.join(root, "code", "app")
        git("clone", "-q", cls.origin, cls.repo)
        cls.service = Service(PATH=f"{cls.bin}:{os.environ['PATH']}", CORVELA_AGENT_COMMAND=f"{sys.executable} {agent}",
                              CORVELA_REVIEW_INTERVAL="0.3", **IDENTITY).start()

    @classmethod
    def tearDownClass(cls):
        cls.service.stop()
        cls.tmp.cleanup()

    @classmethod
    def set_gh(cls, **state) -> None:
        path = os.path.join(cls.bin, "gh-state.json")
        current = {}
        if os.path.exists(path):
            with open(path) as f:
                current = json.load(f)
        with open(path, "w") as f:
            json.dump(current | state, f)

    def gh_calls(self) -> list[list[str]]:
        try:
            with open(os.path.join(self.bin, "gh-calls.jsonl")) as f:
                return [json.loads(line)["argv"] for line in f]
        except FileNotFoundError:
            return []

    def ticket(self, title: str, repo: str | None = None) -> dict:
        return self.service.ok("POST", "/api/tickets", {"title": title, "repo_path": repo or self.repo,
                                                         "agent": "command", "status": "ready", "instructions": "x"})

    def finished(self, ticket: dict, runs: int, status: str = "in_review") -> dict:
        return wait_for(lambda: len((t := self.service.ok("GET", f"/api/tickets/{ticket['id']}"))["runs"]) == runs
                        and t["status"] == status and t, 60, f"run {runs} of #{ticket['id']} to end in {status}")

    def log(self, ticket: dict, run: int = -1) -> str:
        return self.service.request("GET", f"/api/runs/{ticket['runs'][run]['id']}/log")[2]

    def on_origin(self, branch: str) -> list[str]:
        return git("--git-dir", self.origin, "log", "--format=%s", f"main..{branch}").split("\n")[:-1]

    def test_pushed_and_a_pull_request_opened_once_then_reused_by_the_revision(self):
        ticket = self.ticket("Add a feature")
        done = self.finished(ticket, 1)
        branch, title = done["branch"], f"#{ticket['id']} Add a feature"
        log = self.log(done)
        self.assertIn(f"committed the changes the agent left uncommitted as \"{title}\"", log)
        self.assertIn(f"pushed {branch} to origin", log)
        self.assertEqual(self.on_origin(branch), [title])
        creates = [c for c in self.gh_calls() if c[:2] == ["pr", "create"] and branch in c]
        self.assertEqual(len(creates), 1)
        self.assertEqual(creates[0][creates[0].index("--base") + 1], "main")
        self.assertEqual(creates[0][creates[0].index("--title") + 1], title)
        self.assertIn(f"opened the pull request {done['pr_url']}", log)
        self.assertRegex(done["pr_url"], r"^https://github\.example/team/app/pull/\d+$")
        self.assertIn(done["pr_url"], json.dumps(self.service.ok("GET", "/api/tickets")))

        self.service.ok("POST", f"/api/tickets/{ticket['id']}/comments", {"body": "also this"})
        self.service.ok("PATCH", f"/api/tickets/{ticket['id']}", {"status": "ready"})
        revised = self.finished(ticket, 2)
        self.assertIn(f"the pull request {done['pr_url']} has the new commits", self.log(revised))
        self.assertEqual(len(self.on_origin(branch)), 2)
        self.assertEqual(len([c for c in self.gh_calls() if c[:2] == ["pr", "create"] and branch in c]), 1)
        self.assertEqual(revised["pr_url"], done["pr_url"])

        # Merged on the forge: done, with when.
        self.set_gh(prs={branch: {"url": done["pr_url"], "state": "MERGED", "mergedAt": "2026-12-16T09:00:00Z"}})
        merged = self.finished(revised, 2, "done")
        self.assertEqual(merged["comments"][-1]["body"], "merged 2026-12-16T09:00:00Z")

    def test_a_ticket_branch_starts_from_the_remotes_default_branch_not_the_users_checkout(self):
        git("-C", self.repo, "checkout", "-q", "-b", "wip")
        self.addCleanup(git, "-C", self.repo, "checkout", "-q", "main")
        git("-C", self.repo, "commit", "-q", "--allow-empty", "-m", "Unrelated work in progress")
        done = self.finished(self.ticket("Clean branch"), 1)
        self.assertEqual(self.on_origin(done["branch"]), [f"#{done['id']} Clean branch"])

    def test_without_changes_remote_or_gh_the_ticket_still_goes_to_review(self):
        lonely = os.path.join(self.tmp.name, "code", "lonely")
        git("init", "-q", "-b", "main", lonely)
        git("-C", lonely, "commit", "-q", "--allow-empty", "-m", "init")
        broken = os.path.join(self.tmp.name, "code", "broken")
        git("clone", "-q", self.origin, broken)
        git("-C", broken, "remote", "set-url", "origin", os.path.join(self.tmp.name, "gone.git"))
        cases = [
            # name, title, repository, gh state, a line of the log
            ("no changes", "[nothing] Look", None, {}, "no changes: corvela/{id}-nothing-look has no commits beyond origin/main"),
            ("no remote", "Local work", lonely, {}, f"not pushed: {lonely} has no remote — the work is on the local branch"),
            ("push rejected", "Rejected", broken, {}, "not pushed: git push to origin failed: "),
            ("gh signed out", "Signed out", None, {"signed_in": False},
             "no pull request: gh is not signed in (You are not logged into any GitHub hosts.) — run gh auth login"),
            ("no gh", "No gh", None, None, "no pull request: gh is not installed or not on PATH"),
        ]
        for name, title, repo, gh, wanted in cases:
            with self.subTest(name):
                if gh is None:
                    os.rename(self.gh, self.gh + ".away")
                    self.addCleanup(os.rename, self.gh + ".away", self.gh)
                elif gh:
                    self.set_gh(**gh)
                    self.addCleanup(self.set_gh, signed_in=True)
                ticket = self.ticket(title, repo)
                done = self.finished(ticket, 1)
                self.assertIn(wanted.format(id=ticket["id"]), self.log(done))
                self.assertEqual(done["pr_url"], "")
                if name == "no changes":
                    self.assertIn("made no changes", done["comments"][-1]["body"])

    def test_a_branch_main_moved_away_from_is_rebased_or_needs_rebase(self):
        for name, title, outcome in (("resolved", "[conflict] Edit", "in_review"),
                                     ("left unfinished", "[conflict] [leave] Edit", "blocked")):
            with self.subTest(name):
                ticket = self.ticket(title)
                done = self.finished(ticket, 1)
                with open(os.path.join(self.upstream, "shared.txt"), "w") as f:
                    f.write(f"main's line for {ticket['id']}\n")
                git("-C", self.upstream, "commit", "-qam", "Change the shared line on main")
                git("-C", self.upstream, "push", "-q", "origin", "HEAD:main")
                ended = self.finished(done, 2, outcome)
                run = ended["runs"][1]
                self.assertEqual((run["kind"], ended["last_run_kind"], ended["pending_run_kind"]),
                                 ("rebase", "rebase", None))
                self.assertIn(f"origin/main moved and {done['branch']} no longer merges cleanly (conflicts in "
                              "shared.txt) — a rebase run is queued.", [c["body"] for c in ended["comments"]])
                if outcome == "in_review":
                    self.assertIn("(replacing what was there, as it was rebased)", self.log(ended))
                    self.assertEqual(branches.conflicts(self.repo, "origin/main", done["branch"]), [])
                else:
                    self.assertIn("the agent left the rebase unfinished", self.log(ended).strip().splitlines()[-1])
                git("-C", self.upstream, "pull", "-q", "--rebase", "origin", "main")

    def test_without_gh_a_branch_already_on_main_counts_as_merged_and_a_closed_one_stays(self):
        ticket = self.ticket("Closed then merged by hand")
        done = self.finished(ticket, 1)
        self.set_gh(prs={done["branch"]: {"url": done["pr_url"], "state": "CLOSED", "mergedAt": None}})
        wait_for(lambda: any("closed without merging" in c["body"] for c in
                             self.service.ok("GET", f"/api/tickets/{ticket['id']}")["comments"]), 30, "the closed note")
        os.rename(self.gh, self.gh + ".away")
        self.addCleanup(os.rename, self.gh + ".away", self.gh)
        git("-C", self.upstream, "pull", "-q", "--rebase", "origin", "main")
        git("-C", self.upstream, "fetch", "-q", "origin", done["branch"])
        git("-C", self.upstream, "merge", "-q", "--no-edit", "FETCH_HEAD")
        git("-C", self.upstream, "push", "-q", "origin", "HEAD:main")
        merged = self.finished(done, 1, "done")
        notes = [c["body"] for c in merged["comments"]]
        self.assertEqual(notes.count("The pull request was closed without merging; the ticket stays in review."), 1)
        self.assertEqual(notes[-1], "merged: its commits are on origin/main")


class WatchTurns(unittest.TestCase):
    """The watch skips a repository the worker holds and looks again only after its interval."""

    def test_a_busy_repository_is_skipped_and_each_waits_its_turn(self):
        tmp = tempfile.TemporaryDirectory()
        self.addCleanup(tmp.cleanup)
        saved = config.current()
        self.addCleanup(config.use, saved)
        config.use(config.load({"CORVELA_DATA_DIR": tmp.name, "CORVELA_REVIEW_INTERVAL": "60"}, tmp.name))
        repo = os.path.join(tmp.name, "app")
        git("init", "-q", "-b", "main", repo)
        git("-C", repo, "commit", "-q", "--allow-empty", "-m", "init")
        conn = db.connect()
        conn.execute("INSERT INTO tickets (title, status, repo_path, branch, created_at, updated_at) "
                     "VALUES ('t', 'in_review', ?, 'main', 'x', 'x')", (repo,))
        clock = [1000.0]
        watch = ReviewWatch(conn, threading.Event(), now=lambda: clock[0])
        with branches.lock(repo):
            watch.look()
        self.assertEqual(watch.due, {})
        watch.look()
        self.assertEqual(watch.due, {os.path.realpath(repo): 1060.0})
        clock[0] += 30
        watch.look()
        self.assertEqual(watch.due, {os.path.realpath(repo): 1060.0})
        clock[0] += 31
        watch.look()
        self.assertEqual(watch.due, {os.path.realpath(repo): 1121.0})


if __name__ == "__main__":
    unittest.main()
