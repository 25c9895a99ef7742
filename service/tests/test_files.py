"""What the service leaves on disk: the data and log directories private to the
user, whatever the umask it was started with and whatever an earlier version left
open; half-written files of a crash removed; the user's umask kept for agents;
and nothing touched that the service does not keep."""

import json
import os
import stat
import subprocess
import sys
import tempfile
import unittest

from corvela.lib import privacy
from tests.harness import Service, port_open, wait_for

AGENT = """import json, os
with open("agent-output.txt", "w") as f:
    f.write("made by the agent")
with open(os.environ["CORVELA_RESULT_FILE"], "w") as f:
    json.dump({"num_turns": 1}, f)
"""


def mode(path: str) -> int:
    return stat.S_IMODE(os.lstat(path).st_mode)


def write(path: str, data: str, file_mode: int) -> None:
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(data)
    os.chmod(path, file_mode)


class PrivateFiles(unittest.TestCase):
    def test_data_and_logs_are_private_and_leftovers_are_gone(self):
        tmp = tempfile.TemporaryDirectory()
        self.addCleanup(tmp.cleanup)
        repo = os.path.join(tmp.name, "repo")
        for args in (["init", "-q", "-b", "main", repo],
                     ["-C", repo, "-c", "user.name=t", "-c", "user.email=t@t", "commit", "-q", "--allow-empty", "-m", "i"]):
            subprocess.run(["git", *args], check=True, capture_output=True, stdin=subprocess.DEVNULL)
        script = os.path.join(tmp.name, "agent.py")
        write(script, AGENT, 0o644)

        # What an earlier version, or a crash, left: open modes and half-written files.
        data = os.path.join(tmp.name, "data")
        logs = os.path.join(data, "logs")
        os.makedirs(logs, mode=0o755)
        os.chmod(data, 0o755)
        write(os.path.join(data, "settings.json"), json.dumps({"working_dir": "/tmp"}), 0o644)
        write(os.path.join(logs, "api.log"), "old lines\n", 0o644)
        write(os.path.join(logs, "desktop.log"), "the desktop's own\n", 0o644)
        leftovers = [os.path.join(data, "prds", ".tmp-a1b2c3d4"), os.path.join(data, ".tmp-x9_k2m7q"),
                     os.path.join(data, "run-logs", "archive", "run-9.log.gz.tmp")]
        for path in leftovers:
            write(path, "half", 0o644)

        user_umask = os.umask(0o022)
        try:
            service = Service(data=data, CORVELA_AGENT_COMMAND=f"{sys.executable} {script}").start()
        finally:
            os.umask(user_umask)
        self.addCleanup(service.stop)
        for path in leftovers:
            self.assertFalse(os.path.exists(path), path)

        ticket = service.ok("POST", "/api/tickets", {"title": "t", "repo_path": repo, "status": "ready"})
        done = service.wait_status(ticket["id"], "in_review")
        service.ok("PUT", "/api/settings", {"working_dir": "/srv"})
        wait_for(lambda: port_open(service.mcp_port), what="the MCP server")
        call = {"jsonrpc": "2.0", "id": 1, "method": "tools/call",
                "params": {"name": "create_prd", "arguments": {"title": "p", "body": "# p"}}}
        self.assertEqual(service.request("POST", "/mcp", call, port=service.mcp_port)[0], 200)

        # The agent works as the user would: its files follow the user's umask.
        self.assertEqual(mode(os.path.join(done["worktree_path"], "agent-output.txt")), 0o644)
        run = done["runs"][0]["id"]
        kept = ["corvela.db", "corvela.db-wal", "corvela.db-shm", "settings.json", "local-token", "launcher.lock",
                "logs/supervisord.log", "logs/api.log", "logs/worker.log", "logs/mcp.log", "prds/prd-1.md",
                f"run-logs/run-{run}.log", f"run-logs/run-{run}.prompt", f"run-logs/run-{run}.result.json"]
        for name in kept:
            self.assertEqual(mode(os.path.join(data, name)), 0o600, name)
        for name in ("", "logs", "prds", "run-logs", "run-logs/archive", "worktrees"):
            self.assertEqual(mode(os.path.join(data, name)), 0o700, name or "the data directory")
        self.assertEqual(mode(os.path.join(logs, "desktop.log")), 0o644, "the desktop's log is the desktop's")

    def test_start_tightens_what_the_service_keeps_and_nothing_else(self):
        tmp = tempfile.TemporaryDirectory()
        self.addCleanup(tmp.cleanup)
        data = os.path.join(tmp.name, "data")
        # (path under the data directory, mode before, mode after or None when removed)
        cases = [
            ("corvela.db", 0o644, 0o600),
            ("settings.json", 0o664, 0o600),
            ("settings.json.bad-20250101T000000Z", 0o644, 0o600),
            ("logs/api.log", 0o644, 0o600),
            ("prds/prd-1.md", 0o644, 0o600),
            ("prds/.tmp-ab12cd_9", 0o600, None),
            ("run-logs/run-1.log", 0o640, 0o600),
            ("run-logs/archive/run-2.log.gz", 0o644, 0o600),
            ("run-logs/archive/run-3.log.gz.tmp", 0o644, None),
            (".tmp-zz99yy88", 0o644, None),
            # Not the service's: the desktop's log and runtime environment, the user's
            # files beside the store, and what agents made in a worktree.
            ("logs/desktop.log", 0o644, 0o644),
            ("runtime/bin/corvela", 0o755, 0o755),
            ("runtime/lib/site.py", 0o644, 0o644),
            ("notes.txt", 0o644, 0o644),
            (".tmp-mine", 0o644, 0o644),
            ("worktrees/app-1/build.sh", 0o755, 0o755),
        ]
        for name, before, _ in cases:
            write(os.path.join(data, name), "x", before)
        for folder in ("", "logs", "prds", "run-logs", "run-logs/archive", "worktrees", "worktrees/app-1", "runtime"):
            os.chmod(os.path.join(data, folder), 0o755)
        os.symlink(os.path.join(data, "notes.txt"), os.path.join(data, "prds", "linked.md"))

        files = ["corvela.db", "settings.json", "settings.json.bad-20250101T000000Z", "logs", "logs/api.log",
                 "worktrees", "missing-file"]
        removed = privacy.prepare(data, [os.path.join(data, f) for f in files],
                                  [os.path.join(data, "prds"), os.path.join(data, "run-logs")])

        self.assertEqual(removed, sum(after is None for _, _, after in cases))
        for name, _, after in cases:
            path = os.path.join(data, name)
            with self.subTest(name):
                if after is None:
                    self.assertFalse(os.path.exists(path))
                else:
                    self.assertEqual(mode(path), after)
        folders = {"": 0o700, "logs": 0o700, "prds": 0o700, "run-logs": 0o700, "run-logs/archive": 0o700,
                   "worktrees": 0o700, "worktrees/app-1": 0o755, "runtime": 0o755}
        for folder, wanted in folders.items():
            self.assertEqual(mode(os.path.join(data, folder)), wanted, folder or "the data directory")
        self.assertTrue(os.path.islink(os.path.join(data, "prds", "linked.md")))


if __name__ == "__main__":
    unittest.main()
