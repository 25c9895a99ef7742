"""The voice socket and the voice calls on a running service, over real sockets:
the handshake and its token, the protocol's refusals and close codes, whole turns,
the stored conversation, and the recording and speech calls' answers."""

import base64
import json
import os
import socket
import struct
import tempfile
import unittest

from corvela.lib.voice import frames, voicelog, wav
from corvela.services.api import voice_socket
from tests.harness import TOKEN, Service, wait_for
from tests.test_voice_wav import tone
from tests.wsclient import Client

PHONE, REVOKED = "phone-token-0123456789", "revoked-token-0123456789"


def code_dir(root: str, *names: str) -> str:
    code = os.path.join(root, "code")
    for name in names:
        os.makedirs(os.path.join(code, name, ".git"))
    return code


class Socket(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        code = code_dir(cls.tmp.name, "app", "web")
        cls.service = Service()
        cls.service.seed({
            "settings": {"working_dir": code},
            "tickets": [{"id": 3, "title": "Fix login", "status": "blocked", "repo_path": f"{code}/web"},
                        {"id": 5, "title": "Flaky upload", "status": "blocked", "repo_path": f"{code}/app"},
                        {"id": 8, "title": "Add search", "status": "in_review", "repo_path": f"{code}/app"}],
            "devices": [{"name": "phone", "token": PHONE},
                        {"name": "old phone", "token": REVOKED, "revoked_at": "2025-01-01T00:00:00Z"}]})
        cls.service.start()

    @classmethod
    def tearDownClass(cls):
        cls.service.stop()
        cls.tmp.cleanup()

    def connect(self, token: str | None = TOKEN, **kwargs) -> Client:
        client = Client(self.service.port, token, **kwargs)
        self.addCleanup(client.sock.close)
        return client

    def test_handshake_selects_the_protocol(self):
        client = self.connect()
        self.assertEqual(client.status, 101)
        self.assertEqual(client.headers["upgrade"].lower(), "websocket")
        self.assertEqual(client.headers["connection"].lower(), "upgrade")
        self.assertEqual(client.headers["sec-websocket-accept"], frames.accept_key(client.key))
        self.assertEqual(client.headers["sec-websocket-protocol"], "corvela.v1")
        self.assertNotIn(TOKEN, json.dumps(client.headers))
        client.close()
        self.assertEqual(client.closed_with, frames.NORMAL)

    def test_handshakes_that_are_refused(self):
        cases = [
            ("old version", {"Sec-WebSocket-Version": "8"}, 426, {"sec-websocket-version": "13"}),
            ("key that is not 16 bytes", {"Sec-WebSocket-Key": base64.b64encode(b"short").decode()}, 400, {}),
            ("not an upgrade", {"Upgrade": "h2c"}, 426, {"upgrade": "websocket"}),
        ]
        for name, headers, status, told in cases:
            with self.subTest(name):
                client = self.connect(headers=headers)
                self.assertEqual(client.status, status)
                # Answered as every other API error is.
                expected = told | {"content-type": "application/json", "x-content-type-options": "nosniff",
                                   "access-control-allow-origin": "*"}
                self.assertEqual({k: client.headers.get(k) for k in expected}, expected)
                self.assertTrue(client.refusal()["detail"])

    def test_rejected_tokens_close_with_1008(self):
        cases = {"no token": dict(token=None), "unknown token": dict(token="nope"),
                 "revoked token": dict(token=REVOKED),
                 "token in the query string only": dict(token=None, query=f"?token={TOKEN}"),
                 "token as a bearer header only": dict(token=None, headers={"Authorization": f"Bearer {TOKEN}"})}
        for name, kwargs in cases.items():
            with self.subTest(name):
                client = self.connect(**kwargs)
                # The handshake completes: a browser can read a close code, not a refused handshake.
                self.assertEqual(client.status, 101)
                client.send_json({"type": "say", "text": "what is blocked"})
                self.assertEqual(client.close_code(), frames.POLICY)
        phone = self.connect(PHONE)
        phone.send_json({"type": "say", "text": "what is blocked"})
        self.assertEqual(phone.until("state", "listening")[-2]["type"], "reply")

    def test_protocol_violations_close_the_socket(self):
        cases = [
            ("unmasked frame", lambda c: c.send_frame(frames.TEXT, b"{}", masked=False), frames.PROTOCOL_ERROR),
            ("frame over 1 MiB", lambda c: c.send_frame(frames.BINARY, bytes(1024 * 1024 + 1)), frames.TOO_BIG),
            ("text that is not UTF-8", lambda c: c.send_frame(frames.TEXT, b'{"type": "say", "text": "\xff"}'),
             frames.BAD_DATA),
            ("continuation without a start", lambda c: c.send_frame(frames.CONTINUATION, b"x"),
             frames.PROTOCOL_ERROR),
        ]
        for name, send, code in cases:
            with self.subTest(name):
                client = self.connect()
                send(client)
                self.assertEqual(client.close_code(), code)

    def test_fragments_and_pings(self):
        client = self.connect()
        message = json.dumps({"type": "say", "text": "what is blocked — ¿no?"}, ensure_ascii=False).encode()
        split = message.index("¿".encode()) + 1
        client.send_frame(frames.TEXT, message[:10], fin=False)
        client.send_frame(frames.PING, b"are you there")
        self.assertEqual(client.frame(), frames.Frame(True, frames.PONG, b"are you there"))
        client.send_frame(frames.CONTINUATION, message[10:split], fin=False)
        client.send_frame(frames.CONTINUATION, message[split:])
        seen = client.until("state", "listening")
        self.assertEqual([m.get("state") or m["type"] for m in seen], ["thinking", "reply", "listening"])
        self.assertIn("**Blocked** (2):", seen[1]["text"])
        self.assertIn("- #3 Fix login — `web`", seen[1]["text"])
        self.assertIn("- #5 Flaky upload — `app`", seen[1]["text"])
        self.assertNotIn("#8", seen[1]["text"])

    def test_choices_then_a_choice_files_the_ticket(self):
        client = self.connect()
        client.send_json({"type": "say", "text": "file a ticket to add dark mode"})
        asked = client.until("state", "listening")
        self.assertEqual(asked[1], {"type": "choices", "options": ["app", "web"]})
        self.assertEqual(asked[2], {"type": "reply", "text": "Which repository is it for?"})
        client.send_json({"type": "choice", "text": "web"})
        filed = client.until("state", "listening")
        self.assertRegex(filed[1]["text"], r"^Filed #(\d+) \*Add dark mode\* in `web` — it is in the backlog\.$")
        ticket_id = int(filed[1]["text"].split("#")[1].split()[0])
        ticket = self.service.ok("GET", f"/api/tickets/{ticket_id}")
        self.assertEqual((ticket["title"], ticket["status"]), ("Add dark mode", "backlog"))
        self.assertTrue(ticket["repo_path"].endswith("/code/web"))

    def test_cancel_drops_the_audio_of_the_turn(self):
        client = self.connect()
        client.send_json({"type": "start", "sample_rate": 16000})
        client.send_audio(tone(300, 16000, 1.0))
        client.send_json({"type": "cancel"})
        client.send_json({"type": "end_of_turn"})
        seen = client.until("state", "listening")
        self.assertEqual(seen, [{"type": "state", "state": "transcribing"},
                                {"type": "transcript", "text": "", "audio_bytes": 0},
                                {"type": "state", "state": "listening"}])

    def test_a_frame_that_is_not_an_object_is_answered_and_the_session_goes_on(self):
        client = self.connect()
        client.send_frame(frames.TEXT, b"[1, 2]")
        self.assertEqual(client.message()["type"], "error")
        client.send_json({"type": "dance"})
        client.send_json({"type": "say", "text": "what can you do"})
        self.assertEqual([m["type"] for m in client.until("state", "listening")], ["state", "reply", "state"])

    def test_debug_entries_reach_the_voice_log_without_the_token(self):
        client = self.connect(PHONE)
        client.send_json({"type": "debug", "at": 1700000000000, "source": "transport", "message": "open",
                          "data": {"queued": 2, "echo": f"corvela.token.{PHONE}"}})
        client.send_json({"type": "say", "text": "help"})
        client.until("state", "listening")
        log = wait_for(lambda: self.service.log("voice.log"), 10, "voice.log")
        entry = json.loads(log.splitlines()[-1])
        self.assertEqual((entry["source"], entry["message"], entry["at"]), ("transport", "open", 1700000000000))
        self.assertEqual(entry["data"], {"queued": 2, "echo": "corvela.token.[token]"})
        self.assertNotIn(PHONE, log)

    def test_a_device_revoked_during_a_session_is_closed_with_1008(self):
        status, _, body = self.service.request("POST", "/api/pair/start")
        self.assertEqual(status, 200, body)
        status, _, paired = self.service.request("POST", "/api/pair/redeem", {"code": body["code"]}, token=None)
        self.assertEqual(status, 200, paired)
        client = self.connect(paired["device_token"])
        client.send_json({"type": "say", "text": "help"})
        client.until("state", "listening")
        self.service.ok("DELETE", f"/api/devices/{paired['device']['id']}")
        client.send_json({"type": "say", "text": "what is blocked"})
        self.assertEqual(client.close_code(), frames.POLICY)

    def test_an_idle_socket_of_a_revoked_device_is_closed_within_seconds(self):
        _, _, body = self.service.request("POST", "/api/pair/start")
        _, _, paired = self.service.request("POST", "/api/pair/redeem", {"code": body["code"]}, token=None)
        client = self.connect(paired["device_token"])
        self.assertEqual(client.status, 101)
        self.service.ok("DELETE", f"/api/devices/{paired['device']['id']}")
        # Nothing is sent: the service notices on its own.
        self.assertEqual(client.close_code(), frames.POLICY)

    def test_history_pages_and_clears(self):
        self.service.ok("DELETE", "/api/voice/history")
        client = self.connect()
        for text in ("what is blocked", "what is ready", "help"):
            client.send_json({"type": "say", "text": text})
            client.until("state", "listening")
        everything = self.service.ok("GET", "/api/voice/history")
        self.assertEqual([t["who"] for t in everything["turns"]], ["you", "corvela"] * 3)
        self.assertEqual(everything["turns"][0]["text"], "what is blocked")
        self.assertFalse(everything["has_more"])
        ids = [t["id"] for t in everything["turns"]]
        cases = [("?limit=2", ids[4:], True), (f"?before={ids[4]}&limit=2", ids[2:4], True),
                 (f"?before={ids[2]}&limit=2", ids[:2], False), (f"?before={ids[0]}", [], False),
                 ("?limit=1000", ids, False)]
        for query, expected, more in cases:
            with self.subTest(query):
                page = self.service.ok("GET", f"/api/voice/history{query}")
                self.assertEqual(([t["id"] for t in page["turns"]], page["has_more"]), (expected, more))
        for query in ("?limit=abc", "?limit=0", "?before=-1", "?limit=1.5", "?before=",
                      f"?before={2**64}", "?limit=" + "9" * 5000):
            with self.subTest(query):
                status, _, body = self.service.request("GET", f"/api/voice/history{query}")
                self.assertEqual(status, 400, body)
        self.assertEqual(self.service.ok("DELETE", "/api/voice/history"), {"cleared": True})
        self.assertEqual(self.service.ok("GET", "/api/voice/history"), {"turns": [], "has_more": False})

    def test_recordings_and_texts_that_are_refused(self):
        silence = wav.encode(bytes(32000), 16000)
        cases = [
            ("transcribe", "no content type", silence, {}, 415),
            ("transcribe", "not audio", b"hello", {"Content-Type": "text/plain"}, 415),
            ("transcribe", "not a WAV", b"ID3" + bytes(100), {"Content-Type": "audio/wav"}, 415),
            ("transcribe", "8-bit", silence[:34] + struct.pack("<H", 8) + silence[36:], {"Content-Type": "audio/wav"},
             422),
            ("transcribe", "rate out of range", wav.encode(bytes(200), 96000), {"Content-Type": "audio/wav"}, 422),
            ("speak", "not JSON", b"{nope", {"Content-Type": "application/json"}, 400),
            ("speak", "no text", b"{}", {"Content-Type": "application/json"}, 422),
            ("speak", "blank text", b'{"text": "  "}', {"Content-Type": "application/json"}, 422),
            ("speak", "text not a string", b'{"text": 5}', {"Content-Type": "application/json"}, 422),
            ("speak", "text too long", json.dumps({"text": "a" * 5001}).encode(), {"Content-Type": "application/json"},
             413),
        ]
        for call, name, body, headers, status in cases:
            with self.subTest(f"{call}: {name}"):
                got, _, answer = self.service.request("POST", f"/api/voice/{call}", raw=body, headers=headers)
                self.assertEqual(got, status, answer)
                self.assertTrue(answer["detail"])

    def test_silence_is_transcribed_as_nothing(self):
        for name, audio in (("mono 16 kHz", wav.encode(bytes(32000), 16000)),
                            ("stereo 44.1 kHz", wav.encode(bytes(44100 * 4), 44100, channels=2))):
            with self.subTest(name):
                status, _, answer = self.service.request("POST", "/api/voice/transcribe", raw=audio,
                                                         headers={"Content-Type": "audio/wav"})
                self.assertEqual((status, answer), (200, {"text": ""}))

    def test_only_recordings_may_be_larger_than_the_usual_limit(self):
        def answer_to(path: str, length: int) -> bytes:
            with socket.create_connection(("127.0.0.1", self.service.port), timeout=20) as s:
                s.sendall(f"POST {path} HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer {TOKEN}\r\n"
                          f"Content-Type: audio/wav\r\nContent-Length: {length}\r\n\r\n".encode())
                s.sendall(wav.encode(bytes(32000), 16000)[:min(length, 44)])
                s.shutdown(socket.SHUT_WR)
                return s.recv(100)
        self.assertIn(b" 413 ", answer_to("/api/voice/transcribe", 25 * 1024 * 1024 + 1))
        self.assertIn(b" 413 ", answer_to("/api/voice/speak", 2 * 1024 * 1024))
        # Within the recording limit the body is read: this one ends early, so it is no WAV.
        self.assertNotIn(b" 413 ", answer_to("/api/voice/transcribe", 2 * 1024 * 1024))


class Restart(unittest.TestCase):
    def test_stopping_the_api_closes_sockets_with_1012(self):
        service = Service().start()
        self.addCleanup(service.stop)
        clients = [Client(service.port, TOKEN) for _ in range(3)]
        for client in clients:
            self.addCleanup(client.sock.close)
            client.send_json({"type": "say", "text": "help"})
            client.until("state", "listening")
        self.assertEqual(service.terminate(), 0)
        self.assertEqual([c.close_code() for c in clients], [frames.RESTART] * 3)


class Keeper(unittest.TestCase):
    def test_quiet_sockets_are_pinged_and_dead_ones_cut_off(self):
        now = [0.0]
        hub = voice_socket.Hub(clock=lambda: now[0], ping_s=20, idle_s=70, close_wait_s=3)
        pairs = [socket.socketpair() for _ in range(3)]
        for ours, theirs in pairs:
            self.addCleanup(ours.close)
            self.addCleanup(theirs.close)
            theirs.settimeout(5)
        talking, quiet, closing = conns = [voice_socket.Connection(ours, hub.clock) for ours, _ in pairs]
        for conn in conns:
            hub.add(conn)
        closing.close(frames.RESTART)
        pairs[2][1].recv(100)
        now[0] = 21.0
        talking.heard()
        hub.tend()
        self.assertEqual(pairs[1][1].recv(100), frames.encode(frames.PING, b""))
        self.assertEqual(pairs[2][1].recv(100), b"")  # never answered the close: cut off
        now[0] = 30.0
        hub.tend()  # pinged 9 s ago: not again yet
        now[0] = 70.0
        talking.heard()
        now[0] = 91.0
        hub.tend()
        self.assertEqual(pairs[1][1].recv(100), b"")  # nothing heard for 70 s
        self.assertEqual(pairs[0][1].recv(100), frames.encode(frames.PING, b""))


class Log(unittest.TestCase):
    def test_the_log_is_bounded_and_rotated(self):
        with tempfile.TemporaryDirectory() as tmp:
            log = voicelog.VoiceLog(tmp, max_bytes=1000)
            for i in range(30):
                log.append({"at": i, "source": "capture", "message": f"entry {i}", "data": {"i": i}}, "local", "s3cret")
            log.append({"at": "not a time", "source": 5, "message": "s3cret", "data": [1], "extra": "x"}, 2, "s3cret")
            current, older = (open(os.path.join(tmp, n)).read().splitlines() for n in ("voice.log", "voice.log.1"))
            self.assertLessEqual(os.path.getsize(log.path), 1000)
            self.assertEqual(json.loads(older[-1])["at"] + 1, json.loads(current[0])["at"])
            last = json.loads(current[-1])
            self.assertEqual({k: last[k] for k in ("device", "at", "source", "message")},
                             {"device": 2, "at": None, "source": "", "message": "[token]"})
            self.assertNotIn("data", last)
            self.assertEqual(os.stat(log.path).st_mode & 0o777, 0o600)


if __name__ == "__main__":
    unittest.main()
