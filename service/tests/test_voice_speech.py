"""Speech on this machine, end to end: a question spoken by espeak-ng and streamed
to the voice socket as the board streams it, at 16 and 48 kHz, is heard and
answered; dictation and synthesis calls; what happens without the speech packages;
and the hosted engine, against a stand-in server on this machine."""

import http.client
import http.server
import json
import os
import shutil
import subprocess
import tempfile
import threading
import unittest
from unittest import mock

from corvela.lib.voice import engines, programs, recognizer, wav
from tests.harness import TOKEN, Service
from tests.test_voice_socket import code_dir
from tests.test_voice_wav import tone
from tests.wsclient import Client

INSTALLED = all(shutil.which(p) for p in ("pocketsphinx_continuous", "espeak-ng")) \
    and os.path.isdir(recognizer.MODEL_DIR)
SILENCE_S = 0.4


def spoken(text: str, rate: int) -> bytes:
    """espeak-ng saying `text`, as mono PCM at `rate` with a little silence around it
    (a board's turn starts before the speech it detected and ends after it)."""
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "said.wav")
        subprocess.run(["espeak-ng", "-v", "en-us", "-w", path, text], check=True, stdin=subprocess.DEVNULL)
        with open(path, "rb") as f:
            audio = wav.read(f.read())
    pad = bytes(int(SILENCE_S * rate) * 2)
    return pad + wav.resample(audio.pcm, audio.rate, rate) + pad


def turn(client: Client, pcm: bytes, rate: int) -> list[dict]:
    client.send_json({"type": "start", "sample_rate": rate})
    client.send_audio(pcm, 2048)
    client.send_json({"type": "end_of_turn"})
    return client.until("state", "listening")


@unittest.skipUnless(INSTALLED, "needs the Debian packages pocketsphinx, pocketsphinx-en-us and espeak-ng "
                                "(scripts/setup installs them)")
class Spoken(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        code = code_dir(cls.tmp.name, "app", "web")
        cls.service = Service()
        cls.service.seed({"settings": {"working_dir": code},
                          "tickets": [{"id": 3, "title": "Fix login", "status": "blocked", "repo_path": f"{code}/web"},
                                      {"id": 5, "title": "Flaky upload", "status": "blocked",
                                       "repo_path": f"{code}/app"},
                                      {"id": 8, "title": "Add search", "status": "in_review",
                                       "repo_path": f"{code}/app"}]})
        cls.service.start()

    @classmethod
    def tearDownClass(cls):
        cls.service.stop()
        cls.tmp.cleanup()

    def test_a_spoken_question_is_heard_and_answered(self):
        client = Client(self.service.port, TOKEN)
        self.addCleanup(client.close)
        for rate in (16000, 48000):
            with self.subTest(rate=rate):
                pcm = spoken("what is blocked", rate)
                seen = turn(client, pcm, rate)
                kinds = [m.get("state") or m["type"] for m in seen]
                self.assertEqual(kinds[-5:], ["transcribing", "transcript", "thinking", "reply", "listening"])
                self.assertEqual((seen[-4]["text"], seen[-4]["audio_bytes"]), ("what is blocked", len(pcm)))
                self.assertIn("- #3 Fix login — `web`\n- #5 Flaky upload — `app`", seen[-2]["text"])
                self.assertNotIn("#8", seen[-2]["text"])

    def test_commands_with_numbers(self):
        client = Client(self.service.port, TOKEN)
        self.addCleanup(client.close)
        seen = turn(client, spoken("what is ticket eight about", 16000), 16000)
        self.assertEqual(seen[-4]["text"], "what is ticket eight about")
        self.assertIn("**#8 Add search** is in review", seen[-2]["text"])

    def test_dictation_and_synthesis(self):
        conn = http.client.HTTPConnection("127.0.0.1", self.service.port, timeout=30)
        self.addCleanup(conn.close)
        conn.request("POST", "/api/voice/speak", body=json.dumps({"text": "what is in review"}),
                     headers={"Authorization": f"Bearer {TOKEN}", "Content-Type": "application/json"})
        answer = conn.getresponse()
        said = answer.read()
        self.assertEqual((answer.status, answer.getheader("Content-Type")), (200, "audio/wav"))
        audio = wav.read(said)
        self.assertGreater(len(audio.pcm) / 2 / audio.rate, 0.5)
        status, _, heard = self.service.request("POST", "/api/voice/transcribe", raw=said,
                                                headers={"Content-Type": "audio/wav"})
        self.assertEqual(status, 200, heard)
        # The open model is poor on a synthetic voice; that it hears words at all is what is checked.
        self.assertTrue(heard["text"].strip())


    def test_the_engines_on_this_machine_are_named(self):
        speech = self.service.ok("GET", "/api/features")["speech"]
        for kind, program in (("recognition", "pocketsphinx_continuous"), ("synthesis", "espeak-ng")):
            with self.subTest(kind):
                self.assertEqual((speech[kind]["found"], speech[kind]["path"]), (True, shutil.which(program)))
        self.assertRegex(speech["synthesis"]["version"], r"^\d+\.\d+")
        checks = {c["id"]: c for c in self.service.ok("GET", "/api/preflight")["checks"]}
        self.assertEqual(checks["stt"]["state"], "ok")
        self.assertTrue(checks["stt"]["detail"].startswith(f"pocketsphinx ({shutil.which('pocketsphinx_continuous')}) "
                                                           "with its US English model"), checks["stt"]["detail"])

    def test_text_is_never_read_as_phonemes_or_markup(self):
        for name, text in (("a long phoneme block", "[[" + "a" * 800 + "]]"), ("nested brackets", "x ]]][[[ y [[a]]"),
                           ("markup", '<speak><audio src="/etc/passwd"/>hello</speak>')):
            with self.subTest(name):
                status, headers, said = self.service.request("POST", "/api/voice/speak", {"text": text})
                self.assertEqual((status, headers["content-type"]), (200, "audio/wav"), said)


class Missing(unittest.TestCase):
    def test_without_the_speech_packages(self):
        empty = tempfile.TemporaryDirectory()
        self.addCleanup(empty.cleanup)
        service = Service(PATH=empty.name).start()
        self.addCleanup(service.stop)
        client = Client(service.port, TOKEN)
        self.addCleanup(client.close)
        client.send_json({"type": "start", "sample_rate": 16000})
        client.send_audio(tone(300, 16000, 0.5))
        client.send_json({"type": "end_of_turn"})
        seen = client.until("state", "listening")
        self.assertEqual(seen[-2], {"type": "error", "message": recognizer.MISSING})
        self.assertIn("pocketsphinx", recognizer.MISSING)
        status, _, answer = service.request("POST", "/api/voice/transcribe", raw=wav.encode(tone(300, 16000, 0.5), 16000),
                                            headers={"Content-Type": "audio/wav"})
        self.assertEqual((status, answer["detail"]), (503, recognizer.MISSING))
        status, _, answer = service.request("POST", "/api/voice/speak", {"text": "hello"})
        self.assertEqual(status, 503)
        self.assertIn("espeak-ng", answer["detail"])
        checks = {c["id"]: c for c in service.ok("GET", "/api/preflight")["checks"]}
        self.assertEqual([(checks[i]["state"], checks[i]["kind"]) for i in ("stt", "tts")], [("warn", "optional")] * 2)
        self.assertEqual([checks[i]["title"] for i in ("stt", "tts")],
                         ["Speech recognition — pocketsphinx", "Speech synthesis — espeak-ng"])
        self.assertEqual(service.ok("GET", "/api/features")["speech"], {
            "recognition": {"engine": "pocketsphinx", "program": "pocketsphinx_continuous", "path": None,
                            "version": None, "found": False},
            "synthesis": {"engine": "espeak-ng", "program": "espeak-ng", "path": None, "version": None,
                          "found": False}})
        # Typed messages need no speech at all.
        client.send_json({"type": "say", "text": "what is blocked"})
        self.assertEqual(client.until("state", "listening")[-2]["type"], "reply")


ESPEAK_SAYS = 'echo "eSpeak NG text-to-speech: 9.9-test  Data at: /nowhere"'


class Engines(unittest.TestCase):
    """Which programs serve local speech, as Settings and setup report them."""

    def folder(self, scripts: dict[str, str] | None = None) -> str:
        """A folder of stand-in programs, each a shell script."""
        tmp = tempfile.TemporaryDirectory()
        self.addCleanup(tmp.cleanup)
        for name, body in (scripts or {}).items():
            path = os.path.join(tmp.name, name)
            with open(path, "w") as f:
                f.write("#!/bin/sh\n" + body + "\n")
            os.chmod(path, 0o755)
        return tmp.name

    def test_what_is_reported_with_and_without_the_programs(self):
        models = os.path.isdir(recognizer.MODEL_DIR)
        empty = self.folder()
        both = self.folder({"espeak-ng": ESPEAK_SAYS, "pocketsphinx_continuous": "exit 1"})
        mute = self.folder({"espeak-ng": "exit 1"})
        cases = [
            ("none", empty, (None, None, False), (None, None, False)),
            ("both", both, (f"{both}/pocketsphinx_continuous", None, models), (f"{both}/espeak-ng", "9.9-test", True)),
            # A program that will not say its version still serves.
            ("a silent espeak-ng", mute, (None, None, False), (f"{mute}/espeak-ng", None, True)),
        ]
        for name, path, recognition, synthesis in cases:
            with self.subTest(name), mock.patch.dict(os.environ, {"PATH": path}):
                report = engines.report()
                self.assertEqual([tuple(report[k][f] for f in ("path", "version", "found"))
                                  for k in ("recognition", "synthesis")], [recognition, synthesis])
                self.assertEqual([(report[k]["engine"], report[k]["program"]) for k in ("recognition", "synthesis")],
                                 [("pocketsphinx", "pocketsphinx_continuous"), ("espeak-ng", "espeak-ng")])

    def test_the_service_and_its_setup_check_name_them(self):
        folder = self.folder({"espeak-ng": ESPEAK_SAYS})
        service = Service(PATH=folder).start()
        self.addCleanup(service.stop)
        speech = service.ok("GET", "/api/features")["speech"]
        self.assertEqual(speech["synthesis"], {"engine": "espeak-ng", "program": "espeak-ng",
                                               "path": f"{folder}/espeak-ng", "version": "9.9-test", "found": True})
        self.assertFalse(speech["recognition"]["found"])
        checks = {c["id"]: c for c in service.ok("GET", "/api/preflight")["checks"]}
        self.assertEqual((checks["tts"]["title"], checks["tts"]["state"]), ("Speech synthesis — espeak-ng", "ok"))
        self.assertTrue(checks["tts"]["detail"].startswith(f"espeak-ng 9.9-test ({folder}/espeak-ng) speaks replies"),
                        checks["tts"]["detail"])
        self.assertEqual((checks["stt"]["state"], checks["stt"]["detail"]), ("warn", recognizer.MISSING))


class StandIn(http.server.BaseHTTPRequestHandler):
    seen: list[tuple[str, str, bytes]] = []

    def do_POST(self):
        body = self.rfile.read(int(self.headers["Content-Length"]))
        StandIn.seen.append((self.path, self.headers.get("Authorization", ""), body))
        answer = json.dumps({"text": "what is blocked"}).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(answer)))
        self.end_headers()
        self.wfile.write(answer)

    def log_message(self, *args):
        return


class Hosted(unittest.TestCase):
    def setUp(self):
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), StandIn)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        self.addCleanup(self.server.server_close)
        self.addCleanup(self.server.shutdown)
        StandIn.seen.clear()

    def hosted_turn(self, **knobs) -> list[dict]:
        service = Service(CORVELA_OPENAI_BASE_URL=f"http://127.0.0.1:{self.server.server_port}/v1", **knobs).start()
        self.addCleanup(service.stop)
        settings = service.ok("GET", "/api/settings")
        service.ok("PUT", "/api/settings", settings | {"stt_engine": "openai"})
        client = Client(service.port, TOKEN)
        self.addCleanup(client.close)
        client.send_json({"type": "start", "sample_rate": 16000})
        client.send_audio(tone(300, 16000, 0.5))
        client.send_json({"type": "end_of_turn"})
        return client.until("state", "listening")

    def test_the_hosted_engine_transcribes_with_the_key(self):
        seen = self.hosted_turn(CORVELA_OPENAI_API_KEY="sk-test-key")
        self.assertEqual((seen[1]["type"], seen[1]["text"]), ("transcript", "what is blocked"))
        self.assertEqual(seen[-2]["type"], "reply")
        (path, authorization, body), = StandIn.seen
        self.assertEqual((path, authorization), ("/v1/audio/transcriptions", "Bearer sk-test-key"))
        self.assertIn(b'name="model"\r\n\r\nwhisper-1', body)
        self.assertIn(b'filename="turn.wav"\r\nContent-Type: audio/wav\r\n\r\nRIFF', body)

    def test_the_key_goes_only_over_https_or_to_this_machine(self):
        cases = {"": True, "https://proxy.example/v1": True, "http://127.0.0.1:9/v1": True,
                 "http://localhost:9/v1": True, "http://[::1]:9/v1": True, "http://proxy.example/v1": False,
                 "ftp://127.0.0.1/v1": False, "https://": False}
        for base, allowed in cases.items():
            with self.subTest(base), mock.patch.dict(os.environ, {recognizer.OPENAI_BASE: base}):
                if allowed:
                    self.assertTrue(recognizer.openai_base().startswith("http"))
                else:
                    self.assertRaises(programs.Failed, recognizer.openai_base)

    def test_without_the_key_it_says_so_and_does_not_fall_back(self):
        seen = self.hosted_turn()
        self.assertEqual(seen[-2], {"type": "error", "message": recognizer.OPENAI_NO_KEY})
        self.assertEqual(StandIn.seen, [])


if __name__ == "__main__":
    unittest.main()
