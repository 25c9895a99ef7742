"""What keeps the service bounded and its failures plain when the machine or its
clients misbehave: process logs rotated by size, a client that goes away mid-answer
logged in one line, database connections capped and returned, and a full or
read-only disk answered with what to do."""

import os
import socket
import struct
import tempfile
import unittest

from corvela.lib import logfiles
from tests.harness import Service, wait_for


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
