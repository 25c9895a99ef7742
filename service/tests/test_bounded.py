"""What keeps the service bounded and its failures plain when the machine or its
clients misbehave: process logs rotated by size, a client that goes away mid-answer
logged in one line, database connections capped and returned, and a full or
read-only disk answered with what to do."""

import contextlib
import os
import socket
import sqlite3
import struct
import tempfile
import threading
import unittest

from corvela.lib import config, db, logfiles
from corvela.lib.voice import frames
from corvela.services.api import server as api_server
from corvela.services.api import voice_socket
from corvela.services.api.context import Context
from tests.harness import Service, wait_for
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


if __name__ == "__main__":
    unittest.main()
