"""Settings, onboarding, preflight, repositories, statistics and archived logs."""

import json
import os
import subprocess
import unittest

from tests.harness import Service, wait_for


class Setup(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.service = Service(CORVELA_WORKER_POLL="60").start()
        cls.code = os.path.join(cls.service.data, "code")
        for name in ("app", "lib"):
            subprocess.run(["git", "init", "-q", os.path.join(cls.code, name)], check=True, stdin=subprocess.DEVNULL)
        os.makedirs(os.path.join(cls.code, "notes"))

    @classmethod
    def tearDownClass(cls):
        cls.service.stop()

    def test_settings_defaults_validation_and_unknown_fields(self):
        settings = self.service.ok("GET", "/api/settings")
        self.assertEqual({k: settings[k] for k in ("stt_engine", "whisper_model", "tts_engine", "piper_voice",
                                                    "vad_engine", "vad_mode", "silero_threshold", "voice_wake_lock")},
                         {"stt_engine": "whisper", "whisper_model": "small", "tts_engine": "browser",
                          "piper_voice": "en_US-lessac-medium", "vad_engine": "energy", "vad_mode": "aggressive",
                          "silero_threshold": "0.5", "voice_wake_lock": "on"})
        for name, change in (("unknown engine", {"stt_engine": "magic"}), ("number threshold", {"silero_threshold": 0.5}),
                             ("empty directory", {"working_dir": "  "})):
            with self.subTest(name):
                status, _, body = self.service.request("PUT", "/api/settings", settings | change)
                self.assertEqual(status, 422)
                self.assertIn(next(iter(change)), body["detail"])
        self.assertEqual(self.service.request("PUT", "/api/settings", ["x"])[0], 422)
        stored = self.service.ok("PUT", "/api/settings", settings | {"vad_engine": "silero", "board_only": {"x": 1}})
        self.assertEqual((stored["vad_engine"], stored["board_only"]), ("silero", {"x": 1}))
        with open(os.path.join(self.service.data, "settings.json")) as f:
            self.assertEqual(json.load(f)["board_only"], {"x": 1})
        self.assertEqual(self.service.ok("GET", "/api/settings")["vad_engine"], "silero")

    def test_onboarding_preflight_and_repos_follow_the_working_directory(self):
        onboarding = self.service.ok("GET", "/api/onboarding")
        self.assertIsNone(onboarding["completed_at"])
        settings = self.service.ok("GET", "/api/settings")
        self.service.ok("PUT", "/api/settings", settings | {"working_dir": os.path.join(self.service.data, "nowhere")})
        blockers = self.service.ok("GET", "/api/onboarding")["blockers"]
        self.assertEqual([b["id"] for b in blockers], ["working_dir"])
        self.assertIn("does not exist", blockers[0]["detail"])

        self.service.ok("PUT", "/api/settings", settings | {"working_dir": self.code})
        preflight = self.service.ok("GET", "/api/preflight")
        self.assertEqual(preflight["working_dir_input"], self.code)
        self.assertEqual(preflight["repos"], [os.path.join(self.code, "app"), os.path.join(self.code, "lib")])
        self.assertEqual(self.service.ok("GET", "/api/repos"), preflight["repos"])
        for check in preflight["checks"]:
            self.assertEqual(set(check) >= {"id", "title", "detail", "state", "kind", "approximate", "children"}, True)
            self.assertIn(check["state"], ("ok", "warn", "fail"))
        by_id = {c["id"]: c for c in preflight["checks"]}
        self.assertEqual(by_id["git"]["state"], "ok")
        self.assertEqual(len(by_id["working_dir"]["children"]), 2)

        network = self.service.ok("GET", "/api/preflight/network")
        remotes = next(c for c in network["checks"] if c["id"] == "remotes")
        self.assertEqual([c["state"] for c in remotes["children"]], ["warn", "warn"])  # no remotes configured

        done = self.service.ok("POST", "/api/onboarding/complete")
        self.assertRegex(done["completed_at"], r"Z$")
        self.assertEqual(self.service.ok("GET", "/api/onboarding")["completed_at"], done["completed_at"])

    def test_stats_from_seeded_history(self):
        t = lambda day, hour=9: f"2030-01-{day:02d}T{hour:02d}:00:00Z"
        self.service.seed({"tickets": [
            {"id": 70, "title": "one run", "status": "done", "repo_path": "/r/app", "created_at": t(1, 8),
             "history": [{"status": "in_review", "at": t(1, 10)}, {"status": "done", "at": t(1, 12)}],
             "runs": [{"status": "succeeded", "agent": "demo", "model": "m", "effort": "e", "started_at": t(1, 9),
                       "finished_at": t(1, 10), "num_turns": 4}]},
            {"id": 71, "title": "two runs", "status": "done", "repo_path": "/r/app", "created_at": t(1, 8),
             "history": [{"status": "blocked", "at": t(2, 10)}, {"status": "done", "at": t(3, 9)}],
             "runs": [{"status": "failed", "agent": "demo", "model": "m", "effort": "e", "started_at": t(1, 10),
                       "finished_at": t(1, 11), "num_turns": 2},
                      {"status": "succeeded", "agent": "demo", "model": "m", "effort": "e", "started_at": t(2, 8),
                       "finished_at": t(2, 9), "num_turns": 6}]},
            {"id": 72, "title": "never ran", "status": "done", "repo_path": "/r/lib", "history": [{"status": "done"}]},
            {"id": 73, "title": "running", "status": "in_progress", "repo_path": "/r/lib", "created_at": t(1, 6),
             "runs": [{"status": "running", "kind": "rebase", "started_at": t(1, 9)}]}]})
        stats = self.service.ok("GET", "/api/stats")
        self.assertEqual(stats["quality"]["first_pass"], {"rate": 0.5, "single_run": 1, "multi_run": 1, "no_runs": 1})
        self.assertEqual(stats["quality"]["block_rate"]["ever_blocked"], 1)
        self.assertEqual(stats["quality"]["run_outcomes"]["failed"], 1)
        self.assertEqual(stats["quality"]["run_outcomes"]["running"], 1)
        self.assertEqual(stats["now"]["worker"]["kind"], "rebase")
        self.assertEqual(stats["now"]["worker"]["ticket_title"], "running")
        self.assertEqual(stats["time"]["queue_wait"], {"median_s": 7200, "p90_s": 10800, "n": 3})
        self.assertEqual(stats["time"]["worker_time"]["median_s"], 3600)
        self.assertEqual(stats["time"]["worker_time"]["median_turns"], 4)
        self.assertEqual(stats["time"]["review_wait"]["median_s"], (7200 + 86400) / 2)
        app = next(r for r in stats["by_repo"] if r["repo_path"] == "/r/app")
        self.assertEqual((app["repo"], app["tickets"], app["done"], app["runs"]), ("app", 2, 2, 3))
        model = next(r for r in stats["by_model"] if r["model"] == "m")
        self.assertEqual((model["runs"], model["median_turns"]), (3, 4))
        self.assertEqual(stats["throughput"]["window_days"], 14)


class ArchivedLogs(unittest.TestCase):
    def test_old_logs_are_archived_and_answer_410(self):
        service = Service(CORVELA_LOG_ARCHIVE_DAYS="1")
        service.seed({"tickets": [{"id": 1, "title": "old", "status": "done", "runs": [
            {"id": 5, "status": "succeeded", "started_at": "2020-01-01T00:00:00Z",
             "finished_at": "2020-01-01T01:00:00Z", "log": "old output\n"},
            {"id": 6, "status": "succeeded", "log": "recent output\n"},
            {"id": 7, "status": "failed", "log": "seeded archive\n", "archived": True}]}]})
        service.start()
        self.addCleanup(service.stop)
        status, _, body = wait_for(lambda: (a := service.request("GET", "/api/runs/5/log"))[0] == 410 and a, 30,
                                   "the archive")
        self.assertIn("archived", body["detail"])
        self.assertEqual(service.request("GET", "/api/runs/7/log")[0], 410)
        self.assertEqual(service.request("GET", "/api/runs/6/log")[2], "recent output\n")
        self.assertTrue(os.path.exists(os.path.join(service.data, "run-logs", "archive", "run-5.log.gz")))
        self.assertFalse(os.path.exists(os.path.join(service.data, "run-logs", "run-5.log")))
        self.assertTrue(service.ok("GET", "/api/tickets/1")["runs"][0]["archived"])


if __name__ == "__main__":
    unittest.main()
