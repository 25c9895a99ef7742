"""PRDs: documents, missing files, whether they can be processed, and processing."""

import os
import unittest

from tests.harness import Service


class Prds(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.service = Service(CORVELA_DEMO_SECONDS="0.2").start()

    @classmethod
    def tearDownClass(cls):
        cls.service.stop()

    def test_documents_and_missing_files(self):
        self.service.seed({"prds": [{"id": 1, "title": "Search", "body": "# Search\n\nbody"},
                                    {"id": 2, "title": "Gone", "missing": True}]})
        listed = {p["id"]: p for p in self.service.ok("GET", "/api/prds")}
        self.assertEqual((listed[1]["body"], listed[1]["body_missing"]), ("# Search\n\nbody", False))
        self.assertEqual((listed[2]["body"], listed[2]["body_missing"]), ("", True))
        os.unlink(os.path.join(self.service.data, "prds", "prd-1.md"))
        self.assertTrue(self.service.ok("GET", "/api/prds/1")["body_missing"])
        self.assertIs(self.service.ok("GET", "/api/features")["prds"], True)

    def test_processing_queues_tickets_as_their_dependencies_allow(self):
        self.service.seed({
            "prds": [{"id": 10, "title": "Chain", "body": "x"}, {"id": 11, "title": "Empty", "body": "y"}],
            "tickets": [{"id": 100, "title": "first", "prd_id": 10},
                        {"id": 101, "title": "second", "prd_id": 10, "depends_on": [100]},
                        {"id": 102, "title": "outside", "status": "backlog"},
                        {"id": 103, "title": "parallel", "prd_id": 10, "status": "blocked",
                         "instructions": "#demo-fail"}]})
        empty = self.service.ok("GET", "/api/prds/11")
        self.assertFalse(empty["can_process"])
        self.assertIn("no tickets", empty["chain_error"])
        status, _, body = self.service.request("PATCH", "/api/prds/11", {"status": "running"})
        self.assertEqual(status, 409)
        self.assertIn("no tickets", body["detail"])

        prd = self.service.ok("GET", "/api/prds/10")
        self.assertEqual((prd["can_process"], prd["chain_error"]), (True, None))
        self.assertEqual(self.service.ok("PATCH", "/api/prds/10", {"status": "running"})["status"], "running")
        self.assertEqual(self.service.ok("GET", "/api/tickets/101")["status"], "backlog")

        # The worker runs the chain: #101 only after #100 reached review; the failing
        # #103 is blocked, which pauses the PRD; #102 is not part of it.
        for ticket_id, status in ((100, "in_review"), (101, "in_review"), (103, "blocked")):
            self.service.wait_status(ticket_id, status)
        runs = {i: self.service.ok("GET", f"/api/tickets/{i}")["runs"] for i in (100, 101)}
        self.assertEqual(len(runs[101]), 1)
        self.assertGreater(runs[101][0]["id"], runs[100][0]["id"])
        self.assertEqual(self.service.ok("GET", "/api/tickets/102")["status"], "backlog")
        paused = self.service.ok("GET", "/api/prds/10")
        self.assertEqual((paused["status"], paused["can_process"]), ("paused", True))


if __name__ == "__main__":
    unittest.main()
