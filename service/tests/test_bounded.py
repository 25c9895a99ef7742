"""What keeps the service bounded and its failures plain when the machine or its
clients misbehave: process logs rotated by size, a client that goes away mid-answer
logged in one line, database connections capped and returned, and a full or
read-only disk answered with what to do."""

import contextlib
import errno
import http.client
import json
import os
import socket
import sqlite3
import struct
import subprocess
import sys
import tempfile
import threading
import unittest
from unittest import mock

from corvela.lib import config, db, logfiles
from corvela.lib.devices import registry
from corvela.lib.voice import frames
from corvela.services import mcp, serving
from corvela.services.api import server as api_server
from corvela.services.api import voice_socket
from corvela.services.api.context import Context
from tests.harness import Service, base_env, wait_for
from tests.wsclient import Client


class LogRotation(unittest.TestCase):
    def test_a_log_past_its_size_is_kept_once_and_its_writer_goes_on_at_the_start(self):
        tmp = tempfile.TemporaryDirectory()
        self.addCleanup(tmp.cleanup)
        path = os.path.join(tmp.name, "api.log")
        writer = os.open(path, os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o600)
        self.addCleanup(os.close, writer)
        os.write(writer, b"old line\n" * 20)
        self.assertFalse(logfiles.rotate_if_large(path, max_bytes=1000))
        os.write(writer, b"x" * 1000 + b"\n")
        self.assertTrue(logfiles.rotate_if_large(path, max_bytes=1000))
        os.write(writer, b"after\n")
        with open(path, "rb") as f:
            self.assertEqual(f.read(), b"after\n")
        with open(logfiles.rotated(path), "rb") as f:
            self.assertTrue(f.read().startswith(b"old line\n"))
        self.assertFalse(logfiles.rotate_if_large(os.path.join(tmp.name, "missing.log")))


class ConnectionPool(unittest.TestCase):
    def test_connections_are_capped_and_idle_ones_closed(self):
        tmp = tempfile.TemporaryDirectory()
        self.addCleanup(tmp.cleanup)
        pool = db.Pool(os.path.join(tmp.name, "corvela.db"), max_open=3, max_idle=1, wait_s=0.2)
        with contextlib.ExitStack() as held:
            used = [held.enter_context(pool.connection()) for _ in range(3)]
            with self.assertRaisesRegex(sqlite3.OperationalError, "database connections are in use"):
                with pool.connection():
                    pass

        def is_open(conn) -> bool:
            try:
                conn.execute("SELECT 1")
            except sqlite3.ProgrammingError:
                return False
            return True

        # Three were open at once; one is kept for the next request, the others closed.
        self.assertEqual(sum(map(is_open, used)), 1)
        with pool.connection() as conn:
            self.assertTrue(any(conn is u for u in used))


class NoConnectionLeft:
    """A pool of a process out of descriptors."""

    @contextlib.contextmanager
    def connection(self):
        raise sqlite3.OperationalError("unable to open database file")
        yield


class VoiceWhenShort(unittest.TestCase):
    def test_a_new_voice_socket_is_turned_away_with_try_again_later(self):
        tmp = tempfile.TemporaryDirectory()
        self.addCleanup(tmp.cleanup)
        saved = config.current()
        self.addCleanup(config.use, saved)
        config.use(config.load({"CORVELA_DATA_DIR": tmp.name}, tmp.name))
        ctx = Context(pool=NoConnectionLeft(), voice=voice_socket.Voice(db.Pool()))
        server = api_server.Server(("127.0.0.1", 0), type("BoundHandler", (api_server.Handler,), {"ctx": ctx}))
        threading.Thread(target=server.serve_forever, daemon=True).start()
        self.addCleanup(server.server_close)
        self.addCleanup(server.shutdown)
        client = Client(server.server_address[1], "any-token")
        self.addCleanup(client.close)
        self.assertEqual((client.status, client.close_code()), (101, frames.TRY_AGAIN))


class ClientsThatGoAway(unittest.TestCase):
    def test_a_client_gone_before_its_answer_is_one_short_line(self):
        dist = tempfile.TemporaryDirectory()
        self.addCleanup(dist.cleanup)
        with open(os.path.join(dist.name, "index.html"), "w") as f:
            f.write("<!doctype html>" + "x" * (4 * 1024 * 1024))
        service = Service(CORVELA_DIST_DIR=dist.name, CORVELA_WORKER_POLL="60").start()
        self.addCleanup(service.stop)
        for _ in range(5):
            with socket.create_connection(("127.0.0.1", service.port)) as s:
                s.sendall(b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
                s.recv(1024)
                # Reset rather than close, so the service's next write fails at once.
                s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        wait_for(lambda: "went away before its answer" in service.log("api.log"), 15, "the line in api.log")
        self.assertNotIn("Traceback", service.log("api.log"))


class DiskProblems(unittest.TestCase):
    """A full or read-only disk, injected where the service writes, is answered with what to do."""

    def setUp(self):
        tmp = tempfile.TemporaryDirectory()
        self.addCleanup(tmp.cleanup)
        saved = config.current()
        self.addCleanup(config.use, saved)
        config.use(config.load({"CORVELA_DATA_DIR": tmp.name}, tmp.name))
        self.data = tmp.name
        registry.ensure_local_token("disk-token")

    def serve(self, server) -> int:
        threading.Thread(target=server.serve_forever, daemon=True).start()
        self.addCleanup(server.server_close)
        self.addCleanup(server.shutdown)
        return server.server_address[1]

    def ask(self, port: int, method: str, path: str, body) -> tuple[int, dict]:
        conn = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
        self.addCleanup(conn.close)
        conn.request(method, path, json.dumps(body), {"Authorization": "Bearer disk-token",
                                                      "Content-Type": "application/json"})
        answer = conn.getresponse()
        return answer.status, json.loads(answer.read())

    def test_the_api_and_the_mcp_server_say_the_disk_is_full_or_read_only(self):
        api = self.serve(api_server.make_server(0))
        mcp_handler = type("BoundHandler", (mcp.Handler,), {"pool": db.Pool(), "auth": registry.Authenticator()})
        mcp_port = self.serve(serving.Server(("127.0.0.1", 0), mcp_handler))
        full = OSError(errno.ENOSPC, "No space left on device")
        read_only = OSError(errno.EROFS, "Read-only file system")
        prd = {"jsonrpc": "2.0", "id": 1, "method": "tools/call",
               "params": {"name": "create_prd", "arguments": {"title": "t", "body": "b"}}}
        ticket = {"title": "t", "repo_path": "/tmp/app"}
        cases = [
            # name, what fails, how, request, status, words of the answer
            ("settings on a full disk", "corvela.lib.files.write_atomic", full, (api, "PUT", "/api/settings", {}),
             507, f"the disk holding {self.data} is full — free some space"),
            ("settings on a read-only disk", "corvela.lib.files.write_atomic", read_only,
             (api, "PUT", "/api/settings", {}), 503, "is on a read-only disk"),
            ("a ticket when the database is full", "corvela.lib.tickets.store.create",
             sqlite3.OperationalError("database or disk is full"), (api, "POST", "/api/tickets", ticket), 507,
             "is full — free some space"),
            ("a PRD over MCP on a full disk", "corvela.lib.files.write_atomic", full, (mcp_port, "POST", "/mcp", prd),
             200, "is full — free some space"),
        ]
        for name, target, error, request, status, words in cases:
            with self.subTest(name), mock.patch(target, side_effect=error):
                got, answer = self.ask(*request)
                self.assertEqual(got, status, answer)
                self.assertIn(words, answer["detail"] if "detail" in answer else answer["error"]["message"])

    def test_the_launcher_says_in_one_line_that_it_cannot_use_the_data_directory(self):
        blocker = os.path.join(self.data, "a-file")
        with open(blocker, "w") as f:
            f.write("not a folder")
        env = base_env(os.path.join(blocker, "data"))
        done = subprocess.run([sys.executable, "-m", "corvela.services.launch"], env=env, cwd=self.data,
                              stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60)
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stderr.strip().splitlines(),
                         [f"corvela: cannot start: {blocker}/data cannot be used as corvela's data directory: "
                          f"Not a directory ({blocker}/data)"])


if __name__ == "__main__":
    unittest.main()
