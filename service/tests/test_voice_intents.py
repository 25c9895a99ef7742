"""What the voice agent understands, the spoken numbers it hears, and the grammar
the recogniser gets from the same commands."""

import itertools
import re
import unittest

from corvela.lib.voice import grammar, intents, numbers
from corvela.lib.voice.intents import ABOUT, FILE, HELP, LIST, MOVE, PRD, UNKNOWN, Intent

REPOS = ["app", "web", "my-app"]


class Numbers(unittest.TestCase):
    def test_words_both_ways(self):
        for n in (0, 7, 13, 20, 42, 99, 100, 105, 110, 999, 1000, 1001, 1234, 20000, 999_999):
            with self.subTest(n=n):
                self.assertEqual(numbers.to_int(numbers.to_words(n)), n)
        self.assertEqual(numbers.to_words(105), "one hundred five")
        with self.assertRaises(ValueError):
            numbers.to_words(numbers.LIMIT)

    def test_phrases_that_are_one_number_or_none(self):
        cases = {"42": 42, "forty-two": 42, "one hundred and five": 105, "Twelve": 12,
                 "four two": None, "forty forty": None, "twenty one hundred": None, "and": None, "seven and": None,
                 "thousand": None, "one thousand thousand": None, "forty twelve": None, "٤٢": None, "": None}
        for phrase, expected in cases.items():
            with self.subTest(phrase=phrase):
                self.assertEqual(numbers.to_int(phrase), expected)


class Parsing(unittest.TestCase):
    def test_sentences(self):
        cases = [
            ("what is blocked", Intent(LIST, status="blocked")),
            ("What's in review?", Intent(LIST, status="in_review")),
            ("show me the backlog", Intent(LIST, status="backlog")),
            ("anything in progress right now", Intent(LIST, status="in_progress")),
            ("what tickets are cancelled", Intent(LIST, status="cancelled")),
            ("what is ticket forty two about", Intent(ABOUT, ticket=42)),
            ("tell me about #7", Intent(ABOUT, ticket=7)),
            ("move ticket 7 to done", Intent(MOVE, status="done", ticket=7)),
            ("Mark 12 as ready.", Intent(MOVE, status="ready", ticket=12)),
            ("move ticket forty two to the backlog", Intent(MOVE, status="backlog", ticket=42)),
            ("please move ticket two to review", Intent(MOVE, status="in_review", ticket=2)),
            ("cancel ticket 3", Intent(MOVE, status="cancelled", ticket=3)),
            ("File a ticket to fix the login page.", Intent(FILE, text="fix the login page.")),
            ("please file a bug in web: the Save button is broken",
             Intent(FILE, text="the Save button is broken", repo="web", type="bug")),
            ("file a ticket in my app to add dark mode", Intent(FILE, text="add dark mode", repo="my-app")),
            ("file a ticket about what is blocked", Intent(FILE, text="what is blocked")),
            ("file a ticket", Intent(FILE)),
            ("Write a PRD for app: Search everywhere", Intent(PRD, text="Search everywhere", repo="app")),
            ("record a p r d about search", Intent(PRD, text="search")),
            ("what can you do", Intent(HELP)),
            ("help", Intent(HELP)),
            ("tell me a joke", Intent(UNKNOWN, text="tell me a joke")),
            ("move ticket four two to done", Intent(UNKNOWN, text="move ticket four two to done")),
        ]
        for text, expected in cases:
            with self.subTest(text):
                self.assertEqual(intents.parse(text, REPOS), expected)

    def test_dictation_is_needed_only_for_free_text_left_unsaid(self):
        self.assertTrue(intents.needs_dictation(intents.parse("file a ticket")))
        self.assertTrue(intents.needs_dictation(intents.parse("record a p r d")))
        self.assertFalse(intents.needs_dictation(intents.parse("file a ticket to fix it")))
        self.assertFalse(intents.needs_dictation(intents.parse("what is blocked")))

    def test_every_spoken_command_means_what_its_template_says(self):
        """The grammar and the parser are written side by side; a template the parser
        reads differently would make the recogniser hear commands the agent then misreads."""
        expected = {"what is {status}": LIST, "what tickets are {status}": LIST, "what is ticket {ticket} about": ABOUT,
                    "tell me about ticket {ticket}": ABOUT, "move ticket {ticket} to {target}": MOVE,
                    "file a ticket": FILE, "file a bug": FILE, "record a p r d": PRD, "what can you do": HELP,
                    "help": HELP, "{repo}": UNKNOWN}
        self.assertEqual(set(expected), set(intents.TEMPLATES))
        slots = {"status": list(intents.SPOKEN_STATUS.items()), "target": list(intents.SPOKEN_TARGET.items()),
                 "ticket": [(n, numbers.to_words(n)) for n in (1, 17, 42, 105, 1234)], "repo": [(None, "web")]}
        for template in intents.TEMPLATES:
            names = re.findall(r"\{(\w+)\}", template)
            for combination in itertools.product(*(slots[n] for n in names)):
                filled = dict(zip(names, combination))
                sentence = template.format(**{n: said for n, (_, said) in filled.items()})
                with self.subTest(sentence):
                    intent = intents.parse(sentence, REPOS)
                    self.assertEqual(intent.kind, expected[template])
                    if "status" in filled or "target" in filled:
                        self.assertEqual(intent.status, (filled.get("status") or filled["target"])[0])
                    if "ticket" in filled:
                        self.assertEqual(intent.ticket, filled["ticket"][0])


class Grammar(unittest.TestCase):
    SAYABLE = {w: [f"{w} X"] for w in "what is are tickets ticket about tell me move to file a bug record p r d can you "
                                       "do help blocked ready in review the backlog progress done cancelled forty "
                                       "two one app".split()}

    def build(self, **slots):
        base = {"status": ["blocked", "in review"], "target": ["done"], "ticket": ["forty two"], "repo": ["app"]}
        return grammar.build(intents.TEMPLATES, base | slots, self.SAYABLE)

    def test_grammar_and_the_dictionary_slice(self):
        built = self.build()
        self.assertTrue(built.jsgf.startswith("#JSGF V1.0;\ngrammar corvela;\npublic <command> = what is <status> |"))
        self.assertIn("<status> = blocked | in review;", built.jsgf)
        self.assertIn("<ticket> = forty two;", built.jsgf)
        self.assertEqual(built.dictionary.splitlines(), sorted(built.dictionary.splitlines()))
        self.assertIn("forty X", built.dictionary)
        self.assertNotIn("progress X", built.dictionary)  # no template or value here says it

    def test_what_cannot_be_said_is_left_out(self):
        built = self.build(repo=["corvela desktop", "app"], ticket=[])
        self.assertIn("<repo> = app;", built.jsgf)
        self.assertNotIn("<ticket>", built.jsgf)
        self.assertNotIn("move ticket", built.jsgf)
        self.assertIn("what is <status>", built.jsgf)
        self.assertIsNone(grammar.build(["say {x}"], {"x": ["hello"]}, self.SAYABLE))

    def test_values_cannot_change_the_grammar(self):
        hostile = ["app; public <x> = done", "app | help", "<status>", "app // c", "APP"]
        built = self.build(repo=hostile)
        rule = next(line for line in built.jsgf.splitlines() if line.startswith("<repo>"))
        # Only words survive, and only the sayable ones: "app | help" is the phrase "app help".
        self.assertEqual(rule, "<repo> = app | app help;")
        self.assertEqual(built.jsgf.count("public"), 1)


if __name__ == "__main__":
    unittest.main()
