"""The store's pure rules, on a store of their own: which moves a person may make,
which dependencies would close a cycle, and the statistics the board shows."""

import os
import sqlite3
import tempfile
import unittest

from corvela.lib import clock, db, stats
from corvela.lib.failure import CONFLICT
from corvela.lib.tickets import deps, rules

NOW = clock.parse("2025-05-20T12:00:00Z")


def store(test: unittest.TestCase) -> sqlite3.Connection:
    tmp = tempfile.TemporaryDirectory()
    test.addCleanup(tmp.cleanup)
    conn = db.connect(os.path.join(tmp.name, "corvela.db"))
    test.addCleanup(conn.close)
    return conn


def add_ticket(conn, ticket_id: int, status: str = "backlog", repo: str = "/code/app",
               created: str = "2025-05-01T09:00:00Z", title: str = "") -> None:
    conn.execute("INSERT INTO tickets (id, title, status, repo_path, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?)",
                 (ticket_id, title or f"ticket {ticket_id}", status, repo, created, created))


def add_run(conn, ticket_id: int, status: str, started: str, finished: str | None, turns: int | None = None,
            model: str = "m1", kind: str = "implement") -> None:
    conn.execute("INSERT INTO runs (ticket_id, kind, status, agent, model, effort, started_at, finished_at, num_turns, "
                 "log_path) VALUES (?, ?, ?, 'demo', ?, 'medium', ?, ?, ?, '')",
                 (ticket_id, kind, status, model, started, finished, turns))


def add_event(conn, ticket_id: int, status: str, at: str) -> None:
    conn.execute("INSERT INTO ticket_events (ticket_id, status, at) VALUES (?, ?, ?)", (ticket_id, status, at))


class Moves(unittest.TestCase):
    def test_what_a_person_may_move_a_ticket_to(self):
        # (from, to, allowed); in_progress, in_review and blocked are reached by the worker only.
        cases = [
            ("backlog", "backlog", True), ("backlog", "ready", True), ("backlog", "cancelled", True),
            ("backlog", "in_progress", False), ("backlog", "done", False),
            ("ready", "backlog", True), ("ready", "in_progress", False), ("ready", "blocked", False),
            ("in_progress", "cancelled", True), ("in_progress", "ready", False), ("in_progress", "done", False),
            ("in_review", "done", True), ("in_review", "ready", True), ("in_review", "backlog", False),
            ("blocked", "ready", True), ("blocked", "backlog", True), ("blocked", "in_review", False),
            ("cancelled", "ready", True), ("cancelled", "backlog", True), ("cancelled", "done", False),
            ("done", "done", True), ("done", "ready", False), ("done", "cancelled", False),
            ("unknown", "ready", False),
        ]
        for current, target, allowed in cases:
            with self.subTest(f"{current} → {target}"):
                problem = rules.check_move(current, target)
                if allowed:
                    self.assertIsNone(problem)
                else:
                    self.assertEqual(problem.status, CONFLICT)
                    self.assertIn(f"a ticket in {current} cannot move to {target}", problem.detail)

    def test_a_refusal_names_the_moves_left(self):
        for current, words in [("in_progress", "it can move to cancelled"), ("done", "nothing — it is finished"),
                               ("blocked", "it can move to ready, backlog, cancelled")]:
            with self.subTest(current):
                self.assertIn(words, rules.check_move(current, "in_review").detail)


class Cycles(unittest.TestCase):
    def setUp(self):
        self.conn = store(self)
        for ticket_id in range(1, 8):
            add_ticket(self.conn, ticket_id)
        # 3 → 2 → 1 and 5 → 4 → 1 (a diamond's sides), 6 alone, 7 → 6.
        for ticket_id, dep in [(2, 1), (3, 2), (4, 1), (5, 4), (7, 6)]:
            self.conn.execute("INSERT INTO ticket_deps (ticket_id, depends_on) VALUES (?, ?)", (ticket_id, dep))

    def test_dependencies_that_close_a_cycle_are_refused_with_the_route(self):
        # (ticket, new dependencies, None or the words of the refusal)
        cases = [
            (1, [1], "#1 cannot depend on itself"),
            (1, [2], "#2 already depends on #1 (#2 → #1)"),
            (1, [3], "#3 already depends on #1 (#3 → #2 → #1)"),
            (1, [6, 5], "#5 already depends on #1 (#5 → #4 → #1)"),
            (6, [7], "#7 already depends on #6 (#7 → #6)"),
            (3, [4, 5], None),
            (5, [3], None),
            (6, [1, 2, 3, 4, 5], None),
            (7, [], None),
        ]
        for ticket_id, ids, refusal in cases:
            with self.subTest(ticket=ticket_id, ids=ids):
                problem = deps.check_cycles(self.conn, ticket_id, ids)
                if refusal is None:
                    self.assertIsNone(problem)
                else:
                    self.assertEqual(problem.status, CONFLICT)
                    self.assertIn(refusal, problem.detail)


class Statistics(unittest.TestCase):
    def test_an_empty_store(self):
        computed = stats.compute(store(self), NOW)
        self.assertEqual(computed["now"], {"total": 0, "blocked": 0, "worker": None})
        self.assertEqual(computed["quality"]["first_pass"],
                         {"rate": None, "single_run": 0, "multi_run": 0, "no_runs": 0})
        self.assertIsNone(computed["quality"]["block_rate"]["rate"])
        self.assertEqual(computed["time"]["queue_wait"], {"median_s": None, "p90_s": None, "n": 0})
        self.assertEqual((computed["by_repo"], computed["by_model"]), ([], []))

    def test_figures_from_a_history(self):
        conn = store(self)
        # 1: done after one run; 2: done after a failed run and a second; 3: blocked once, then
        # requeued and running now; 4: done without a run; 5: never started, in another repository.
        add_ticket(conn, 1, "done", created="2025-05-10T10:00:00Z")
        add_run(conn, 1, "succeeded", "2025-05-10T10:01:00Z", "2025-05-10T10:11:00Z", turns=10)
        add_event(conn, 1, "done", "2025-05-10T11:11:00Z")
        add_ticket(conn, 2, "done", created="2025-05-11T10:00:00Z")
        add_run(conn, 2, "failed", "2025-05-11T10:03:00Z", "2025-05-11T10:05:00Z", turns=4, model="m2")
        add_run(conn, 2, "succeeded", "2025-05-11T11:00:00Z", "2025-05-11T11:30:00Z", turns=20, model="m2",
                kind="revise")
        add_event(conn, 2, "done", "2025-05-11T12:00:00Z")
        add_ticket(conn, 3, "in_progress", created="2025-05-19T10:00:00Z", title="the running one")
        add_run(conn, 3, "timeout", "2025-05-19T10:05:00Z", "2025-05-19T11:05:00Z")
        add_event(conn, 3, "blocked", "2025-05-19T11:05:00Z")
        add_run(conn, 3, "running", "2025-05-20T11:58:00Z", None)
        add_ticket(conn, 4, "done", created="2025-04-01T10:00:00Z")
        add_event(conn, 4, "done", "2025-04-02T10:00:00Z")
        add_ticket(conn, 5, "blocked", repo="/code/web/", created="2025-05-12T10:00:00Z")

        computed = stats.compute(conn, NOW)

        self.assertEqual(computed["now"], {"total": 5, "blocked": 1, "worker": {
            "kind": "implement", "run_id": 5, "ticket_id": 3, "ticket_title": "the running one", "elapsed_s": 120.0}})
        # Done outside the 14 days (ticket 4) is not in the throughput.
        self.assertEqual(computed["throughput"]["done_at"], ["2025-05-10T11:11:00Z", "2025-05-11T12:00:00Z"])
        self.assertEqual(len(computed["throughput"]["run_started_at"]), 5)
        self.assertEqual(computed["quality"]["first_pass"], {"rate": 0.5, "single_run": 1, "multi_run": 1, "no_runs": 1})
        self.assertEqual(computed["quality"]["block_rate"], {"rate": 1 / 3, "ever_blocked": 1, "started_tickets": 3})
        self.assertEqual(computed["quality"]["run_outcomes"],
                         {"succeeded": 2, "failed": 1, "timeout": 1, "interrupted": 0, "running": 1})
        # Queue waits 60, 180 and 300 s; finished runs took 600, 120, 1800 and 3600 s.
        self.assertEqual(computed["time"]["queue_wait"], {"median_s": 180, "p90_s": 300, "n": 3})
        self.assertEqual(computed["time"]["worker_time"],
                         {"median_s": 1200, "p90_s": 3600, "n": 4, "median_turns": 10})
        # From the last run's end to done: 3600 s and 1800 s.
        self.assertEqual(computed["time"]["review_wait"], {"median_s": 2700, "p90_s": 3600, "n": 2})
        self.assertEqual(computed["by_repo"], [
            {"repo": "app", "repo_path": "/code/app", "tickets": 4, "done": 3, "runs": 5, "median_worker_s": 1200},
            {"repo": "web", "repo_path": "/code/web/", "tickets": 1, "done": 0, "runs": 0, "median_worker_s": None}])
        self.assertEqual(computed["by_model"], [
            {"agent": "demo", "model": "m1", "effort": "medium", "runs": 3, "median_turns": 10,
             "median_worker_s": 2100},
            {"agent": "demo", "model": "m2", "effort": "medium", "runs": 2, "median_turns": 12,
             "median_worker_s": 960}])

    def test_times_that_cannot_be_measured_are_left_out(self):
        conn = store(self)
        add_ticket(conn, 1, "done", created="not a time")
        add_run(conn, 1, "succeeded", "2025-05-10T10:00:00Z", "2025-05-10T09:00:00Z")
        add_event(conn, 1, "done", "2025-05-10T08:00:00Z")
        computed = stats.compute(conn, NOW)
        for name in ("queue_wait", "worker_time", "review_wait"):
            with self.subTest(name):
                self.assertEqual(computed["time"][name]["n"], 0)


if __name__ == "__main__":
    unittest.main()
