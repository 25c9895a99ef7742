"""The store's transactions: what a change that finishes, is refused or breaks leaves
behind, through both ways in (the `with` block and atomic)."""

import unittest

from corvela.lib import db
from corvela.lib.failure import invalid
from tests.test_rules import store


class Broke(Exception):
    pass


class Transactions(unittest.TestCase):
    def setUp(self):
        self.conn = store(self)
        self.conn.execute("CREATE TABLE notes (body TEXT)")

    def notes(self) -> list[str]:
        return [r[0] for r in self.conn.execute("SELECT body FROM notes")]

    def test_what_each_ending_leaves(self):
        def write(answer):
            def work(conn):
                conn.execute("INSERT INTO notes VALUES ('x')")
                if isinstance(answer, BaseException):
                    raise answer
                return answer
            return work

        def in_block(answer):
            with db.transaction(self.conn) as conn:
                return write(answer)(conn)

        refused = invalid("no")
        cases = [
            # name, way in, what the work answers, what the caller gets, notes kept
            ("atomic, done", lambda a: db.atomic(self.conn, write(a)), {"id": 1}, {"id": 1}, ["x"]),
            ("atomic, refused", lambda a: db.atomic(self.conn, write(a)), refused, refused, []),
            ("atomic, broke", lambda a: db.atomic(self.conn, write(a)), Broke(), Broke, []),
            ("block, done", in_block, {"id": 1}, {"id": 1}, ["x"]),
            # A Failure is a value to the block: what was written stays.
            ("block, failure answered", in_block, refused, refused, ["x"]),
            ("block, broke", in_block, Broke(), Broke, []),
        ]
        for name, way, answer, wanted, kept in cases:
            with self.subTest(name):
                self.conn.execute("DELETE FROM notes")
                if wanted is Broke:
                    self.assertRaises(Broke, way, answer)
                else:
                    self.assertEqual(way(answer), wanted)
                self.assertEqual(self.notes(), kept)
                self.assertFalse(self.conn.in_transaction)


if __name__ == "__main__":
    unittest.main()
