"""The voice socket's messages: what the parser makes of each control message the
board may send, what the builders refuse, and the table of example messages the
board and the service share (protocol/voice-messages.json), read from both sides."""

import json
import os
import unittest

from corvela.lib.failure import Failure
from corvela.lib.voice import messages
from corvela.lib.voice.messages import Control

TABLE = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))), "protocol",
                     "voice-messages.json")
BUILDERS = {"state": messages.state, "transcript": messages.transcript, "choices": messages.choices,
            "reply": messages.reply, "error": messages.error}


def build(message: dict) -> dict:
    """The builder of the message's type called with the message's other fields."""
    fields = {k: v for k, v in message.items() if k != "type"}
    return BUILDERS[message["type"]](**fields)


class Parse(unittest.TestCase):
    def test_control_messages(self):
        debug = {"type": "debug", "at": 1, "source": "transport", "message": "open"}
        cases = [
            ({"type": "start"}, Control(messages.START)),
            ({"type": "start", "sample_rate": 44100.0}, Control(messages.START, sample_rate=44100)),
            ({"type": "start", "sample_rate": 8000}, Control(messages.START, sample_rate=8000)),
            ({"type": "end_of_turn"}, Control(messages.END_OF_TURN)),
            ({"type": "cancel", "text": "ignored"}, Control(messages.CANCEL)),
            ({"type": "say", "text": "  what is blocked \n"}, Control(messages.SAY, text="what is blocked")),
            ({"type": "choice", "text": "web"}, Control(messages.CHOICE, text="web")),
            ({"type": "say", "text": "x" * messages.MAX_TEXT}, Control(messages.SAY, text="x" * messages.MAX_TEXT)),
            (debug, Control(messages.DEBUG, entry=debug)),
            # A newer board's message, or none at all: nothing to do and nothing to say.
            ({"type": "dance"}, None),
            ({}, None),
            ({"type": None}, None),
        ]
        for message, expected in cases:
            with self.subTest(message=str(message)[:40]):
                self.assertEqual(messages.parse(json.dumps(message)), expected)

    def test_what_is_refused_says_why(self):
        cases = [
            ("not json", "a control message must be a JSON object with a type: not valid JSON"),
            ("[1]", "a control message must be a JSON object with a type: it is not an object"),
            ('{"type": "start", "sample_rate": 48001}', "sample_rate must be 8000–48000 Hz"),
            ('{"type": "start", "sample_rate": null}', "sample_rate must be 8000–48000 Hz"),
            ('{"type": "choice", "text": ""}', '"choice" needs a non-empty text'),
            (json.dumps({"type": "say", "text": "x" * (messages.MAX_TEXT + 1)}),
             "a message is limited to 5000 characters"),
        ]
        for raw, why in cases:
            with self.subTest(raw=raw[:40]):
                refused = messages.parse(raw)
                self.assertIsInstance(refused, Failure)
                self.assertTrue(refused.detail.startswith(why), refused.detail)


class Build(unittest.TestCase):
    def test_what_the_board_could_not_read_is_refused(self):
        cases = [
            (messages.state, ("sleeping",)),
            (messages.transcript, (None, 0)),
            (messages.transcript, ("hi", -1)),
            (messages.transcript, ("hi", True)),
            (messages.choices, ("api, board",)),
            (messages.choices, (["api", None],)),
            (messages.reply, (b"bytes",)),
            (messages.error, (ValueError("not yet a text"),)),
        ]
        for builder, args in cases:
            with self.subTest(builder=builder.__name__, args=args):
                self.assertRaises((TypeError, ValueError), builder, *args)

    def test_choices_are_sent_as_a_list(self):
        self.assertEqual(messages.choices(("api", "board")), {"type": "choices", "options": ["api", "board"]})


class SharedTable(unittest.TestCase):
    """The board's tests read the same file: an example that one side stops
    producing or accepting fails here or there."""

    @classmethod
    def setUpClass(cls):
        with open(TABLE, encoding="utf-8") as f:
            cls.table = json.load(f)

    def test_the_builders_produce_every_message_from_the_service(self):
        for example in self.table["from_service"]:
            with self.subTest(example["name"]):
                message = example["message"]
                self.assertIn(message["type"], BUILDERS, "the service has no builder for this type")
                self.assertEqual(build(message), message)
        # Every builder is shown by an example, so the board's side sees each message.
        self.assertEqual({e["message"]["type"] for e in self.table["from_service"]}, set(BUILDERS))

    def test_the_parser_accepts_every_message_from_the_board(self):
        for example in self.table["from_board"]:
            with self.subTest(example["name"]):
                message = example["message"]
                control = messages.parse(json.dumps(message))
                self.assertIsInstance(control, Control)
                self.assertEqual(control.kind, message["type"])
                if "text" in message:
                    self.assertEqual(control.text, message["text"])
                if "sample_rate" in message:
                    self.assertEqual(control.sample_rate, message["sample_rate"])

    def test_the_builders_cannot_produce_what_the_service_never_sends(self):
        for example in self.table["not_from_service"]:
            with self.subTest(example["name"]):
                try:
                    message = json.loads(example["text"])
                except ValueError:
                    continue
                if not isinstance(message, dict) or message.get("type") not in BUILDERS:
                    continue
                with self.assertRaises((TypeError, ValueError), msg=example["why"]):
                    build(message)


if __name__ == "__main__":
    unittest.main()
