"""The voice agent against a real store: listing, describing and moving tickets,
filing tickets and PRDs (asking which repository), and the stored conversation."""

import os
import tempfile
import unittest
from unittest import mock

from corvela.lib import config, db
from corvela.lib.prds import store as prds
from corvela.lib.tickets import store as tickets
from corvela.lib.voice import agent, history
from corvela.lib.voice.agent import Reach


class Agent(unittest.TestCase):
    def setUp(self):
        tmp = tempfile.TemporaryDirectory()
        self.addCleanup(tmp.cleanup)
        self.tmp = tmp.name
        patcher = mock.patch.object(config, "PRD_DIR", os.path.join(self.tmp, "prds"))
        patcher.start()
        self.addCleanup(patcher.stop)
        self.conn = db.connect(os.path.join(self.tmp, "corvela.db"))
        self.addCleanup(self.conn.close)
        code = os.path.join(self.tmp, "code")
        self.reach = Reach(code, {"app": os.path.join(code, "app"), "web": os.path.join(code, "web")})
        self.ids = {}
        for title, status, repo, deps in (("Add search box", "in_review", "app", []), ("Fix login", "blocked", "web", []),
                                          ("Write docs", "backlog", "app", []), ("Ship it", "backlog", "app", ["Write docs"])):
            made = tickets.create(self.conn, {"title": title, "repo_path": self.reach.repos[repo],
                                              "instructions": f"Do {title.lower()}.\n\nCarefully.",
                                              "depends_on": [self.ids[d] for d in deps]})
            self.ids[title] = made["id"]
            if status != "backlog":
                db.atomic(self.conn, lambda c: tickets.move(c, made["id"], status))

    def say(self, text: str, reach: Reach | None = None) -> agent.Reply:
        return agent.respond(self.conn, text, reach or self.reach)

    def test_answers_about_the_board(self):
        self.say("hello")  # the opening is tested on its own
        search, login, docs, ship = self.ids.values()
        cases = [
            ("what is blocked", [f"**Blocked** (1):", f"- #{login} Fix login — `web`"], [f"#{search}"]),
            ("what is ready", ["Nothing is ready."], ["#"]),
            (f"what is ticket {search} about", [f"**#{search} Add search box** is in review — a feature with normal "
                                                f"priority, in `app`.", "> Do add search box.\n>\n> Carefully."], []),
            (f"tell me about ticket {ship}", [f"It waits for #{docs}."], []),
            (f"move ticket {docs} to done", [f"I can't move #{docs}: a ticket in backlog cannot move to done; "
                                             "it can move to ready, cancelled."], []),
            (f"move ticket {ship} to ready", [f"I can't move #{ship}: #{ship} can't move to ready until #{docs}"], []),
            (f"move ticket {login} to blocked", [f"#{login} is already blocked."], []),
            ("move ticket 999 to done", ["There is no ticket #999."], []),
            ("what is ticket 999 about", ["There is no ticket #999."], []),
            (f"move ticket {search} to done", [f"Moved #{search} *Add search box* from in review to done."], []),
            ("what can you do", [agent.HELP], []),
            ("sing me a song", [agent.UNKNOWN], []),
        ]
        for text, present, absent in cases:
            with self.subTest(text):
                reply = self.say(text)
                for part in present:
                    self.assertIn(part, reply.text)
                for part in absent:
                    self.assertNotIn(part, reply.text)
                self.assertEqual(reply.options, [])
        self.assertEqual(tickets.get(self.conn, search)["status"], "done")
        self.assertEqual(tickets.get(self.conn, docs)["status"], "backlog")

    def test_titles_are_shown_literally(self):
        made = tickets.create(self.conn, {"title": "*bold* [x](javascript:alert(1)) <b>", "repo_path": "/r/app"})
        db.atomic(self.conn, lambda c: tickets.move(c, made["id"], "ready"))
        reply = self.say("what is ready")
        self.assertIn(r"\*bold\* \[x\](javascript:alert(1)) \<b\>", reply.text)
        # Code spans show backslashes, so names in them are fenced rather than escaped.
        for name, shown in (("my_app", "`my_app`"), ("a`b", "``a`b``"), ("`x", "`` `x ``")):
            with self.subTest(name):
                self.assertEqual(agent.code(name), shown)

    def test_the_opening_says_what_the_agent_can_reach(self):
        first = self.say("what is ready")
        self.assertTrue(first.text.startswith(f"I'm working in `{self.reach.working_dir}`, where I can reach "
                                              "`app`, `web`.\n\nNothing is ready."))
        self.assertEqual(self.say("what is ready").text, "Nothing is ready.")
        elsewhere = Reach(os.path.join(self.tmp, "other"), {})
        self.assertIn("which holds no git repositories yet", self.say("what is ready", elsewhere).text)
        history.clear(self.conn)
        self.assertTrue(self.say("what is ready").text.startswith("I'm working in"))

    def test_filing_asks_for_the_repository_and_files_on_the_pick(self):
        self.say("hello")
        asked = self.say("file a bug to fix the login page. It fails on Safari.")
        self.assertEqual((asked.text, asked.options), (agent.WHICH_REPO, ["app", "web"]))
        offer = history.page(self.conn)["turns"][-1]
        self.assertEqual((offer["who"], offer["options"], offer["answer"]), ("corvela", ["app", "web"], None))
        filed = agent.choose(self.conn, "web", self.reach)
        self.assertRegex(filed.text, r"^Filed #\d+ \*Fix the login page\* in `web` — it is in the backlog\.$")
        ticket = tickets.list_summaries(self.conn, "backlog")[-1]
        self.assertEqual((ticket["title"], ticket["repo_path"], ticket["type"]),
                         ("Fix the login page", self.reach.repos["web"], "bug"))
        self.assertEqual(tickets.get(self.conn, ticket["id"])["instructions"],
                         "Fix the login page. It fails on Safari.")
        self.assertEqual(history.page(self.conn)["turns"][-2]["answer"], "web")
        count = len(tickets.list_summaries(self.conn))
        for stale in ("web", "app", "nowhere"):
            with self.subTest(stale):
                self.assertIn("no longer open", agent.choose(self.conn, stale, self.reach).text)
        self.assertEqual(len(tickets.list_summaries(self.conn)), count)

    def test_an_option_can_be_said_instead_of_tapped(self):
        self.say("file a ticket to add dark mode")
        filed = self.say("App")
        self.assertIn("in `app`", filed.text)
        self.assertEqual(tickets.list_summaries(self.conn)[-1]["title"], "Add dark mode")

    def test_filing_without_a_question(self):
        one = Reach(self.reach.working_dir, {"app": self.reach.repos["app"]})
        cases = [
            ("file a ticket in web to add a footer", self.reach, "in `web`"),
            ("file a ticket to add a header", one, "in `app`"),
            ("file a ticket to add a sidebar", Reach(self.reach.working_dir, {}), "there is no git repository under"),
            ("file a ticket", self.reach, "What should the ticket say?"),
        ]
        for text, reach, part in cases:
            with self.subTest(text):
                reply = self.say(text, reach)
                self.assertIn(part, reply.text)
                self.assertEqual(reply.options, [])

    def test_recording_a_prd(self):
        self.say("hello")
        reply = self.say("record a PRD for app: Search everywhere. Users want to find tickets fast.")
        self.assertRegex(reply.text, r"^Recorded PRD \d+ \*Search everywhere\* for `app` as a draft\.$")
        prd = prds.list_prds(self.conn)[-1]
        self.assertEqual((prd["title"], prd["repo_path"], prd["status"]), ("Search everywhere", self.reach.repos["app"],
                                                                          "draft"))
        self.assertEqual(prd["body"], "# Search everywhere\n\nSearch everywhere. Users want to find tickets fast.\n")

    def test_both_sides_are_recorded(self):
        self.say("what is blocked")
        turns = history.page(self.conn)["turns"]
        self.assertEqual([(t["who"], t["text"][:15]) for t in turns], [("you", "what is blocked"),
                                                                       ("corvela", "I'm working in ")])

    def test_titles(self):
        cases = {"fix the login page. It fails.": "Fix the login page", "add search?": "Add search",
                 "first line\nsecond line": "First line", "word " * 30: ("word " * 16).strip().capitalize() + "…",
                 "a" * 81: "A" + "a" * 79 + "…"}
        for text, title in cases.items():
            with self.subTest(text):
                self.assertEqual(agent.title_of(text), title)


class Paging(unittest.TestCase):
    def setUp(self):
        tmp = tempfile.TemporaryDirectory()
        self.addCleanup(tmp.cleanup)
        self.conn = db.connect(os.path.join(tmp.name, "corvela.db"))
        self.addCleanup(self.conn.close)
        self.ids = [history.add(self.conn, "you" if i % 2 else "corvela", f"turn {i}") for i in range(7)]

    def test_pages_and_has_more(self):
        first, *_ = self.ids
        cases = [
            (None, 50, self.ids, False),
            (None, 7, self.ids, False),
            (None, 3, self.ids[4:], True),
            (self.ids[4], 3, self.ids[1:4], True),
            (self.ids[3], 3, self.ids[:3], False),
            (self.ids[1], 1, [first], False),
            (first, 5, [], False),
        ]
        for before, limit, ids, more in cases:
            with self.subTest(before=before, limit=limit):
                page = history.page(self.conn, before, limit)
                self.assertEqual([t["id"] for t in page["turns"]], ids)
                self.assertEqual(page["has_more"], more)

    def test_a_pick_is_recorded_once(self):
        offer = history.add(self.conn, "corvela", "which?", ["a", "b"], {"do": "file", "text": "x"})
        self.assertEqual(history.open_offer(self.conn, "b")["id"], offer)
        self.assertIsNone(history.open_offer(self.conn, "c"))
        self.assertTrue(history.claim(self.conn, offer, "b"))
        self.assertFalse(history.claim(self.conn, offer, "a"))
        self.assertIsNone(history.open_offer(self.conn, "a"))
        self.assertEqual(history.page(self.conn, limit=1)["turns"][0]["answer"], "b")


if __name__ == "__main__":
    unittest.main()
