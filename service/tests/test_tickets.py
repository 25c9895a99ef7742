"""Tickets through the API: fields, moves, dependencies, comments and deletion."""

import os
import subprocess
import unittest

from tests.harness import Service


class Tickets(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # A worker that never looks at the queue keeps "ready" tickets where the test put them.
        cls.service = Service(CORVELA_WORKER_POLL="60").start()

    @classmethod
    def tearDownClass(cls):
        cls.service.stop()

    def new(self, **fields) -> dict:
        body = {"title": "a ticket", "repo_path": "/tmp/repo"} | fields
        return self.service.ok("POST", "/api/tickets", body)

    def patch(self, ticket_id: int, body: dict):
        return self.service.request("PATCH", f"/api/tickets/{ticket_id}", body)

    def test_create_applies_defaults_and_patch_changes_only_what_is_sent(self):
        ticket = self.new(title="  Add search  ", instructions="do it", priority=1, type="bug")
        self.assertEqual((ticket["title"], ticket["status"], ticket["priority"], ticket["type"]),
                         ("Add search", "backlog", 1, "bug"))
        self.assertEqual(ticket["agent"], "demo")
        self.assertEqual(ticket["params"], {"model": "demo-standard", "effort": "medium"})
        self.assertEqual(ticket["blocked_by"], [])
        status, _, patched = self.patch(ticket["id"], {"params": {"model": "demo-large", "effort": "high"}})
        self.assertEqual(status, 200)
        self.assertEqual(patched["params"], {"model": "demo-large", "effort": "high"})
        self.assertEqual((patched["title"], patched["instructions"], patched["priority"]), ("Add search", "do it", 1))
        summary = next(t for t in self.service.ok("GET", "/api/tickets") if t["id"] == ticket["id"])
        self.assertEqual(summary["params"]["model"], "demo-large")

    def test_move_rules(self):
        # (from, to, allowed); tickets reach the worker's statuses through a seeded fixture.
        cases = [("backlog", "ready", True), ("backlog", "in_review", False), ("backlog", "done", False),
                 ("ready", "backlog", True), ("ready", "in_progress", False), ("in_progress", "cancelled", True),
                 ("in_progress", "done", False), ("in_review", "done", True), ("in_review", "ready", True),
                 ("blocked", "ready", True), ("blocked", "in_review", False), ("done", "backlog", False),
                 ("done", "cancelled", False), ("cancelled", "ready", True), ("cancelled", "in_progress", False)]
        base = 1000
        self.service.seed({"tickets": [{"id": base + i, "title": f"{a}->{b}", "status": a}
                                       for i, (a, b, _) in enumerate(cases)]})
        for i, (origin, target, allowed) in enumerate(cases):
            with self.subTest(f"{origin} -> {target}"):
                status, _, body = self.patch(base + i, {"status": target})
                if allowed:
                    self.assertEqual((status, body["status"]), (200, target))
                else:
                    self.assertEqual(status, 409)
                    self.assertIn(f"cannot move to {target}", body["detail"])
                    self.assertEqual(self.service.ok("GET", f"/api/tickets/{base + i}")["status"], origin)

    def test_unknown_status_value_is_422(self):
        ticket = self.new()
        self.assertEqual(self.patch(ticket["id"], {"status": "archived"})[0], 422)

    def test_dependencies_hold_a_ticket_out_of_ready(self):
        first, second = self.new(title="first"), self.new(title="second")
        third = self.new(title="third")
        status, _, body = self.service.request("PUT", f"/api/tickets/{third['id']}/dependencies",
                                               {"depends_on": [first["id"], second["id"]]})
        self.assertEqual(status, 200)
        self.assertEqual([d["id"] for d in body["depends_on"]], [first["id"], second["id"]])
        self.assertEqual(body["blocked_by"], [first["id"], second["id"]])
        self.assertEqual([b["id"] for b in self.service.ok("GET", f"/api/tickets/{first['id']}")["blocks"]],
                         [third["id"]])

        status, _, body = self.patch(third["id"], {"status": "ready"})
        self.assertEqual(status, 409)
        self.assertIn(f"#{first['id']}, #{second['id']} are in review, done or cancelled", body["detail"])

        self.patch(first["id"], {"status": "cancelled"})
        summary = next(t for t in self.service.ok("GET", "/api/tickets") if t["id"] == third["id"])
        self.assertEqual(summary["blocked_by"], [second["id"]])
        self.patch(second["id"], {"status": "cancelled"})
        self.assertEqual(self.patch(third["id"], {"status": "ready"})[0], 200)

    def test_self_dependencies_and_cycles_are_refused(self):
        a, b, c = self.new(title="a"), self.new(title="b"), self.new(title="c")
        put = lambda t, ids: self.service.request("PUT", f"/api/tickets/{t['id']}/dependencies", {"depends_on": ids})
        self.assertEqual(put(b, [a["id"]])[0], 200)
        self.assertEqual(put(c, [b["id"]])[0], 200)
        cases = [("self", a, [a["id"]], "itself"), ("direct", b, [c["id"]], "cycle"),
                 ("through another", a, [c["id"]], f"#{c['id']} → #{b['id']} → #{a['id']}")]
        for name, ticket, ids, words in cases:
            with self.subTest(name):
                status, _, body = put(ticket, ids)
                self.assertEqual(status, 409)
                self.assertIn(words, body["detail"])
        self.assertEqual(put(a, [999999])[0], 404)
        self.assertEqual(put(a, ["1"])[0], 422)
        self.assertEqual(self.service.ok("GET", f"/api/tickets/{a['id']}")["depends_on"], [])

    def test_creating_a_ready_ticket_that_waits_is_refused_and_leaves_nothing(self):
        dep = self.new(title="dep")
        before = len(self.service.ok("GET", "/api/tickets"))
        status, _, body = self.service.request("POST", "/api/tickets", {"title": "x", "repo_path": "/tmp",
                                                                         "status": "ready", "depends_on": [dep["id"]]})
        self.assertEqual(status, 409)
        self.assertIn(f"#{dep['id']} is in review", body["detail"])
        self.assertEqual(len(self.service.ok("GET", "/api/tickets")), before)

    def test_comments_keep_the_body_as_sent(self):
        ticket = self.new()
        path = f"/api/tickets/{ticket['id']}/comments"
        self.assertEqual(self.service.request("POST", path, {"body": "   ", "author": "user"})[0], 422)
        status, _, comment = self.service.request("POST", path, {"body": "  two\nlines  ", "author": "user"})
        self.assertEqual(status, 201)
        comments = self.service.ok("GET", f"/api/tickets/{ticket['id']}")["comments"]
        self.assertEqual([(c["author"], c["body"]) for c in comments], [("user", "  two\nlines  ")])
        self.assertRegex(comments[0]["created_at"], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$")
        self.assertEqual(self.service.request("POST", "/api/tickets/999999/comments", {"body": "x"})[0], 404)

    def test_delete_removes_ticket_runs_logs_and_worktree_but_not_the_branch(self):
        repo = os.path.join(self.service.data, "repo")
        worktrees = os.path.join(self.service.data, "worktrees")
        worktree = os.path.join(worktrees, "repo-500")
        git = lambda *args: subprocess.run(["git", *args], check=True, capture_output=True, stdin=subprocess.DEVNULL)
        git("init", "-q", "-b", "main", repo)
        git("-C", repo, "-c", "user.name=t", "-c", "user.email=t@t", "commit", "-q", "--allow-empty", "-m", "init")
        git("-C", repo, "worktree", "add", "-q", "-b", "corvela/500-x", worktree)
        self.service.seed({"tickets": [{"id": 500, "title": "x", "status": "in_review", "repo_path": repo,
                                        "worktree_path": worktree, "branch": "corvela/500-x",
                                        "comments": [{"body": "c"}], "runs": [{"id": 900, "log": "log text"}]},
                                       {"id": 501, "title": "y", "status": "backlog", "depends_on": [500]}]})
        log = os.path.join(self.service.data, "run-logs", "run-900.log")
        self.assertTrue(os.path.exists(log))
        status, _, _ = self.service.request("DELETE", "/api/tickets/500")
        self.assertEqual(status, 200)
        self.assertEqual(self.service.request("GET", "/api/tickets/500")[0], 404)
        self.assertEqual(self.service.request("GET", "/api/runs/900/log")[0], 404)
        self.assertFalse(os.path.exists(log))
        self.assertFalse(os.path.exists(worktree))
        branches = subprocess.run(["git", "-C", repo, "branch", "--list", "corvela/500-x"], capture_output=True,
                                  text=True, stdin=subprocess.DEVNULL).stdout
        self.assertIn("corvela/500-x", branches)
        self.assertEqual(self.service.ok("GET", "/api/tickets/501")["depends_on"], [])
        self.assertEqual(self.service.request("DELETE", "/api/tickets/500")[0], 404)

    def test_a_ticket_being_worked_on_cannot_be_deleted(self):
        self.service.seed({"tickets": [{"id": 600, "title": "busy", "status": "in_progress"}]})
        status, _, body = self.service.request("DELETE", "/api/tickets/600")
        self.assertEqual(status, 409)
        self.assertIn("cancel it first", body["detail"])


if __name__ == "__main__":
    unittest.main()
