"""The ticket list's entity tag: a conditional GET is answered 304 exactly while
the list is what the client holds, and the list brought up to date row by row
is always the list the store holds."""

import textwrap
import unittest

from corvela.services.api.ticket_list import none_match
from tests.harness import Service, run_python

# The worker's own steps, run in a process of their own as the worker runs them.
WORKER_STEP = textwrap.dedent("""
    import sys
    from corvela.lib import db
    from corvela.lib.runs import lifecycle
    conn = db.connect()
    if sys.argv[1] == "claim":
        ticket = lifecycle.claim_next(conn)
        lifecycle.begin(conn, ticket, "implement", "demo", "demo-standard", "medium", "s-1", None)
    else:
        run_id = conn.execute("SELECT max(id) FROM runs").fetchone()[0]
        lifecycle.finish(conn, run_id, "succeeded", 0, 3, pr_url="https://git.example/o/r/pull/9")
""")


class TicketListTag(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # The worker never looks at the queue: every change below is the test's own.
        cls.service = Service(CORVELA_WORKER_POLL="60")
        cls.service.seed({"prds": [{"id": 1, "title": "Search", "body": "# Search"}],
                          "tickets": [{"id": 1, "title": "Prerequisite", "status": "in_review"},
                                      {"id": 2, "title": "Dependant", "status": "backlog", "depends_on": [1]},
                                      {"id": 3, "title": "Spare", "status": "backlog"},
                                      {"id": 4, "title": "Leftover", "status": "backlog"}]})
        cls.service.start()

    @classmethod
    def tearDownClass(cls):
        cls.service.stop()

    def listed(self, tag: str | None = None):
        """(status, ETag, body) of GET /api/tickets, conditional when `tag` is given."""
        status, headers, body = self.service.request("GET", "/api/tickets",
                                                     headers={"If-None-Match": tag} if tag else None)
        return status, headers.get("etag"), body

    def assert_list_is_the_store(self, body) -> None:
        """The list equals the store's own, read per status without the API's cache."""
        expected = []
        for status in ("backlog", "ready", "in_progress", "in_review", "blocked", "done", "cancelled"):
            expected += self.service.ok("GET", f"/api/tickets?status={status}")
        self.assertEqual(body, sorted(expected, key=lambda t: t["id"]))

    def worker(self, step: str) -> None:
        done = run_python(WORKER_STEP.replace("sys.argv[1]", repr(step)), self.service.env, self.service.data)
        self.assertEqual(done.returncode, 0, done.stderr)

    def test_the_tag_moves_exactly_when_the_list_does(self):
        api = self.service.request
        # (what happens, does the list change); the store-equality check after each
        # change catches a dependant whose blockers changed but were not re-read.
        cases = [
            ("a ticket is created", lambda: api("POST", "/api/tickets", {"title": "New", "repo_path": "/tmp/r"}), True),
            ("a title is patched", lambda: api("PATCH", "/api/tickets/3", {"title": "Spare, renamed"}), True),
            ("a ticket is linked to a PRD", lambda: api("PATCH", "/api/tickets/3", {"prd_id": 1}), True),
            ("the link is removed", lambda: api("PATCH", "/api/tickets/3", {"prd_id": None}), True),
            ("a dependency is added", lambda: api("PUT", "/api/tickets/3/dependencies", {"depends_on": [4]}), True),
            ("a prerequisite goes back to ready, holding its dependant back",
             lambda: api("PATCH", "/api/tickets/1", {"status": "ready"}), True),
            ("the worker claims it and starts a run", lambda: self.worker("claim"), True),
            ("the worker finishes the run, freeing the dependant", lambda: self.worker("finish"), True),
            ("a comment is added", lambda: api("POST", "/api/tickets/2/comments", {"body": "looks good"}), False),
            ("a refused move", lambda: api("PATCH", "/api/tickets/3", {"status": "ready"}), False),
            ("a refused field", lambda: api("PATCH", "/api/tickets/3", {"colour": "red"}), False),
            ("a ticket is read", lambda: api("GET", "/api/tickets/3"), False),
            ("a prerequisite is deleted, freeing its dependant", lambda: api("DELETE", "/api/tickets/4"), True),
            ("the freed ticket is queued", lambda: api("PATCH", "/api/tickets/3", {"status": "ready"}), True),
        ]
        _, tag, before = self.listed()
        for name, change, changes in cases:
            with self.subTest(name):
                change()
                status, new_tag, body = self.listed(tag)
                if changes:
                    self.assertEqual(status, 200)
                    self.assertNotEqual(new_tag, tag)
                    self.assertNotEqual(body, before)
                    self.assert_list_is_the_store(body)
                    tag, before = new_tag, body
                else:
                    self.assertEqual((status, new_tag, body), (304, tag, ""))
        shown = {t["id"]: t for t in before}
        self.assertEqual((shown[1]["status"], shown[1]["last_run_kind"], shown[1]["pr_url"]),
                         ("in_review", "implement", "https://git.example/o/r/pull/9"))
        self.assertEqual((shown[2]["blocked_by"], shown[3]["blocked_by"], shown[3]["status"]), ([], [], "ready"))
        self.assertNotIn(4, shown)

    def test_a_stale_or_foreign_tag_gets_the_full_list(self):
        _, tag, body = self.listed()
        for header in ('"not-this-one"', tag.replace('"', ""), f'W/{tag}x', ""):
            with self.subTest(header):
                status, same_tag, again = self.listed(header or None)
                self.assertEqual((status, same_tag, again), (200, tag, body))
        self.assertEqual(self.listed(f'"other", W/{tag}')[0], 304)

    def test_a_change_beyond_the_kept_log_is_read_in_full(self):
        _, tag, _ = self.listed()
        # Each seeded ticket is a revision of its own: more than the change log keeps.
        self.service.seed({"tickets": [{"id": 5000 + i, "title": f"bulk {i}"} for i in range(1200)]})
        status, new_tag, body = self.listed(tag)
        self.assertEqual(status, 200)
        self.assertNotEqual(new_tag, tag)
        self.assert_list_is_the_store(body)
        self.assertEqual(self.listed(new_tag)[0], 304)


class TagAcrossRestarts(unittest.TestCase):
    def test_a_tag_from_before_a_restart_gets_the_full_list(self):
        service = Service(CORVELA_WORKER_POLL="60").start()
        self.addCleanup(service.stop)
        service.ok("POST", "/api/tickets", {"title": "Written online", "repo_path": "/tmp/r"})
        _, headers, _ = service.request("GET", "/api/tickets")
        service.terminate()
        # Written while the API is down: the new API's first list is as many changes
        # away from empty as the old one's was, yet it is another list.
        service.seed({"tickets": [{"id": 2, "title": "Written offline"}]})
        again = Service(CORVELA_WORKER_POLL="60", data=service.data).start()
        self.addCleanup(again.stop)
        status, _, body = again.request("GET", "/api/tickets", headers={"If-None-Match": headers["etag"]})
        self.assertEqual((status, [t["title"] for t in body]), (200, ["Written online", "Written offline"]))


class IfNoneMatch(unittest.TestCase):
    def test_header_forms(self):
        tag = '"ab12-3"'
        cases = [(None, False), ("", False), ("*", True), (' * ', True), (tag, True), (f"W/{tag}", True),
                 (f'"x", {tag}', True), (f'"x",W/{tag} ', True), ('"ab12-3x"', False), ("ab12-3", False),
                 ('"a,b", "c"', False), (f'"a,b", {tag}', True)]
        for header, matches in cases:
            with self.subTest(header):
                self.assertEqual(none_match(header, tag), matches)


if __name__ == "__main__":
    unittest.main()
