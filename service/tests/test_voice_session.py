"""A voice session apart from its socket: the messages each kind of turn produces,
in order, and what cancel, the turn limit, sample rates and bad input do."""

import json
import threading
import unittest

from corvela.lib.voice import programs
from corvela.lib.voice.agent import Reply
from corvela.lib.voice.session import Session
from tests.harness import wait_for

FRAME = b"\x01\x00" * 1024


class Hearing:
    def __init__(self, text: str = "what is blocked", cold: bool = False, block: bool = False,
                 problem: Exception | None = None):
        self.text, self._cold, self.block, self.problem = text, cold, block, problem
        self.heard: list[tuple[int, int]] = []
        self.entered = threading.Event()

    def cold(self) -> bool:
        return self._cold

    def warm_up(self) -> None:
        self._cold = False

    def command(self, pcm: bytes, rate: int, stop: threading.Event) -> str:
        self.heard.append((len(pcm), rate))
        if self.problem:
            raise self.problem
        if self.block:
            self.entered.set()
            if stop.wait(10):
                raise programs.Stopped()
        return self.text


class Harness:
    def __init__(self, hearing: Hearing | None = None, think=None, allowed: bool = True, **knobs):
        self.sent: list[dict] = []
        self.changed = threading.Condition()
        self.hearing = hearing or Hearing()
        self.thought: list[tuple[str, str]] = []
        self.debugged: list[dict] = []
        self.rejected = threading.Event()
        self.failed: list[BaseException] = []

        def default_think(kind: str, text: str) -> Reply:
            return Reply(f"answer to {text}")

        def think_and_note(kind: str, text: str) -> Reply:
            self.thought.append((kind, text))
            return (think or default_think)(kind, text)

        self.session = Session(send=self._send, hearing=self.hearing, think=think_and_note,
                               debug=self.debugged.append, allowed=lambda: allowed, reject=self.rejected.set,
                               fail=self.failed.append, **knobs)

    def _send(self, message: dict) -> None:
        with self.changed:
            self.sent.append(message)
            self.changed.notify_all()

    def control(self, **message) -> None:
        self.session.text(json.dumps(message))

    def turn(self, frames: int = 3) -> None:
        for _ in range(frames):
            self.session.audio(FRAME)
        self.control(type="end_of_turn")

    def wait_listening(self, count: int = 1) -> list[dict]:
        """Everything sent up to the count-th "listening"."""
        with self.changed:
            ok = self.changed.wait_for(lambda: sum(m == {"type": "state", "state": "listening"} for m in self.sent)
                                       >= count, timeout=10)
        assert ok, f"no listening #{count} in {self.sent}"
        return list(self.sent)

    def close(self) -> None:
        self.session.close()


def states(messages: list[dict]) -> list[str]:
    return [m.get("state") or m["type"] for m in messages]


class Turns(unittest.TestCase):
    def harness(self, **kwargs) -> Harness:
        harness = Harness(**kwargs)
        self.addCleanup(harness.close)
        return harness

    def test_a_spoken_turn_in_order_with_the_first_load(self):
        h = self.harness(hearing=Hearing(cold=True))
        h.turn()
        self.assertEqual(h.wait_listening(), [
            {"type": "state", "state": "warming_up"}, {"type": "state", "state": "transcribing"},
            {"type": "transcript", "text": "what is blocked", "audio_bytes": 3 * len(FRAME)},
            {"type": "state", "state": "thinking"},
            {"type": "reply", "text": "answer to what is blocked"}, {"type": "state", "state": "listening"}])
        # Audio before any "start" is 16 kHz.
        self.assertEqual(h.hearing.heard, [(3 * len(FRAME), 16000)])
        self.assertEqual(h.thought, [("spoken", "what is blocked")])
        h.turn()
        self.assertEqual(states(h.wait_listening(2))[6:], ["transcribing", "transcript", "thinking", "reply",
                                                           "listening"])

    def test_typed_messages_and_choices_skip_hearing(self):
        h = self.harness(think=lambda kind, text: Reply("Which?", ["app", "web"]) if kind == "say" else Reply("Filed."))
        h.control(type="say", text="  file a ticket to add search  ")
        h.control(type="choice", text="web")
        self.assertEqual(h.wait_listening(2), [
            {"type": "state", "state": "thinking"}, {"type": "choices", "options": ["app", "web"]},
            {"type": "reply", "text": "Which?"}, {"type": "state", "state": "listening"},
            {"type": "state", "state": "thinking"}, {"type": "reply", "text": "Filed."},
            {"type": "state", "state": "listening"}])
        self.assertEqual(h.thought, [("say", "file a ticket to add search"), ("choice", "web")])
        self.assertEqual(h.hearing.heard, [])

    def test_nothing_heard_ends_the_turn(self):
        h = self.harness(hearing=Hearing(text=""))
        h.turn()
        h.control(type="end_of_turn")  # a turn without audio is not even heard
        self.assertEqual(states(h.wait_listening(2)), ["transcribing", "transcript", "listening"] * 2)
        self.assertEqual(h.sent[1], {"type": "transcript", "text": "", "audio_bytes": 3 * len(FRAME)})
        self.assertEqual(h.sent[4], {"type": "transcript", "text": "", "audio_bytes": 0})
        self.assertEqual(len(h.hearing.heard), 1)
        self.assertEqual(h.thought, [])

    def test_cancel_drops_the_turn_being_heard(self):
        h = self.harness(hearing=Hearing(block=True))
        h.turn()
        self.assertTrue(h.hearing.entered.wait(10))
        h.control(type="cancel")
        h.hearing.block = False
        h.control(type="say", text="help")
        sent = h.wait_listening()
        self.assertEqual(states(sent), ["transcribing", "thinking", "reply", "listening"])
        self.assertEqual(h.thought, [("say", "help")])

    def test_cancel_drops_the_audio_so_far(self):
        h = self.harness()
        h.session.audio(FRAME)
        h.session.audio(FRAME)
        h.control(type="cancel")
        h.turn(frames=1)
        h.wait_listening()
        self.assertEqual(h.hearing.heard, [(len(FRAME), 16000)])

    def test_a_turn_over_the_limit_is_ended_by_the_session(self):
        h = self.harness(max_turn_s=0.1)  # 3,200 bytes at 16 kHz
        h.turn(frames=3)
        h.wait_listening()
        h.turn(frames=1)
        h.wait_listening(2)
        # The first turn ended at its second frame; its third frame and its end were dropped.
        self.assertEqual(h.hearing.heard, [(2 * len(FRAME), 16000), (len(FRAME), 16000)])

    def test_sample_rates(self):
        h = self.harness()
        for bad in (7999, 48001, "16000", True, 16000.5, None):
            h.control(type="start", sample_rate=bad)
        errors = [m for m in h.sent if m["type"] == "error"]
        self.assertEqual(len(errors), 6)
        self.assertIn("8000–48000 Hz", errors[0]["message"])
        h.control(type="start", sample_rate=48000)
        h.control(type="start")  # without a microphone: the rate stays
        h.session.audio(FRAME)
        h.control(type="start", sample_rate=44100.0)  # a new rate drops audio at the old one
        h.turn(frames=1)
        h.wait_listening()
        self.assertEqual(h.hearing.heard, [(len(FRAME), 44100)])

    def test_bad_messages_are_answered_and_the_session_goes_on(self):
        h = self.harness()
        for raw in ("not json", "[1]", '"text"', '{"type": "say"}', '{"type": "say", "text": "  "}',
                    json.dumps({"type": "choice", "text": 5}), json.dumps({"type": "say", "text": "x" * 5001}),
                    '{"type": "say", "text": "\\ud800"}'):
            with self.subTest(raw=raw[:30]):
                before = len(h.sent)
                h.session.text(raw)
                self.assertEqual(h.sent[before]["type"], "error")
                self.assertTrue(h.sent[before]["message"])
        for ignored in ('{"type": "dance"}', "{}", '{"type": null}'):
            h.session.text(ignored)
        count = len(h.sent)
        h.control(type="say", text="help")
        self.assertEqual(states(h.wait_listening()[count:]), ["thinking", "reply", "listening"])

    def test_debug_entries_are_handed_on(self):
        h = self.harness()
        entry = {"type": "debug", "at": 1, "source": "transport", "message": "open", "data": {"queued": 0}}
        h.session.text(json.dumps(entry))
        self.assertEqual(h.debugged, [entry])
        self.assertEqual(h.sent, [])

    def test_failures(self):
        cases = [
            ("not installed", Hearing(problem=programs.Missing("install pocketsphinx")), "install pocketsphinx"),
            ("failed", Hearing(problem=programs.Failed("the API answered 500")), "the API answered 500"),
        ]
        for name, hearing, message in cases:
            with self.subTest(name):
                h = self.harness(hearing=hearing)
                h.turn()
                self.assertEqual(h.wait_listening()[1:], [{"type": "error", "message": message},
                                                          {"type": "state", "state": "listening"}])
        broken = RuntimeError("bug")

        def think(kind: str, text: str) -> Reply:
            raise broken
        h = self.harness(think=think)
        h.control(type="say", text="help")
        wait_for(lambda: h.failed, 10, "the failure")
        self.assertEqual(h.failed, [broken])

    def test_a_revoked_device_is_turned_away(self):
        h = self.harness(allowed=False)
        h.control(type="say", text="help")
        self.assertTrue(h.rejected.wait(10))
        self.assertEqual(h.thought, [])


if __name__ == "__main__":
    unittest.main()
