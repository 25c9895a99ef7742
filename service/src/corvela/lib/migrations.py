"""Schema steps, applied in order; step N brings user_version from N to N+1.
Released steps are never edited: a change is a new step at the end."""

# Revisions the change log keeps; a reader that fell further behind reads everything.
CHANGES_KEPT = 1000


def _logged_trigger(name: str, event: str, ids: str) -> str:
    """A trigger that moves the ticket list's revision on and logs under the new
    revision the tickets whose ids the query `ids` gives in its column `id`."""
    return f"""CREATE TRIGGER {name} AFTER {event} BEGIN
        UPDATE meta SET value = value + 1 WHERE key = 'tickets_rev';
        INSERT INTO ticket_changes (rev, ticket_id)
            SELECT (SELECT value FROM meta WHERE key = 'tickets_rev'), id FROM ({ids});
        DELETE FROM ticket_changes WHERE rev <= (SELECT value FROM meta WHERE key = 'tickets_rev') - {CHANGES_KEPT};
        END"""


MIGRATIONS: list[list[str]] = [
    [
        """CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT)""",
        """INSERT INTO meta (key, value) VALUES ('tickets_rev', '0')""",
        """CREATE TABLE prds (
            id INTEGER PRIMARY KEY,
            title TEXT NOT NULL,
            status TEXT NOT NULL DEFAULT 'draft',
            repo_path TEXT NOT NULL DEFAULT '',
            file TEXT NOT NULL,
            created_at TEXT NOT NULL,
            updated_at TEXT NOT NULL)""",
        """CREATE TABLE tickets (
            id INTEGER PRIMARY KEY,
            title TEXT NOT NULL,
            instructions TEXT NOT NULL DEFAULT '',
            status TEXT NOT NULL,
            type TEXT NOT NULL DEFAULT 'feature',
            priority INTEGER NOT NULL DEFAULT 2,
            repo_path TEXT NOT NULL,
            agent TEXT NOT NULL DEFAULT '',
            params TEXT NOT NULL DEFAULT '{}',
            pending_run_kind TEXT,
            last_run_kind TEXT,
            pr_url TEXT NOT NULL DEFAULT '',
            prd_id INTEGER REFERENCES prds(id) ON DELETE SET NULL,
            branch TEXT,
            worktree_path TEXT,
            session_id TEXT,
            started_at TEXT,
            exit_code INTEGER,
            num_turns INTEGER,
            created_at TEXT NOT NULL,
            updated_at TEXT NOT NULL)""",
        """CREATE INDEX tickets_queue ON tickets (status, created_at, id)""",
        """CREATE INDEX tickets_prd ON tickets (prd_id)""",
        """CREATE TABLE ticket_deps (
            ticket_id INTEGER NOT NULL REFERENCES tickets(id) ON DELETE CASCADE,
            depends_on INTEGER NOT NULL REFERENCES tickets(id) ON DELETE CASCADE,
            PRIMARY KEY (ticket_id, depends_on))""",
        """CREATE INDEX ticket_deps_reverse ON ticket_deps (depends_on)""",
        """CREATE TABLE ticket_events (
            id INTEGER PRIMARY KEY,
            ticket_id INTEGER NOT NULL REFERENCES tickets(id) ON DELETE CASCADE,
            status TEXT NOT NULL,
            at TEXT NOT NULL)""",
        """CREATE INDEX ticket_events_ticket ON ticket_events (ticket_id, at)""",
        """CREATE TABLE comments (
            id INTEGER PRIMARY KEY,
            ticket_id INTEGER NOT NULL REFERENCES tickets(id) ON DELETE CASCADE,
            author TEXT NOT NULL,
            body TEXT NOT NULL,
            created_at TEXT NOT NULL)""",
        """CREATE INDEX comments_ticket ON comments (ticket_id, id)""",
        """CREATE TABLE runs (
            id INTEGER PRIMARY KEY,
            ticket_id INTEGER NOT NULL REFERENCES tickets(id) ON DELETE CASCADE,
            kind TEXT NOT NULL,
            status TEXT NOT NULL,
            agent TEXT NOT NULL DEFAULT '',
            model TEXT NOT NULL DEFAULT '',
            effort TEXT NOT NULL DEFAULT '',
            started_at TEXT NOT NULL,
            finished_at TEXT,
            exit_code INTEGER,
            num_turns INTEGER,
            session_id TEXT,
            log_path TEXT NOT NULL,
            archived_at TEXT,
            worker_pid INTEGER)""",
        """CREATE INDEX runs_ticket ON runs (ticket_id, id)""",
        """CREATE INDEX runs_status ON runs (status)""",
        """CREATE TABLE devices (
            id INTEGER PRIMARY KEY,
            name TEXT NOT NULL,
            token_hash TEXT NOT NULL UNIQUE,
            created_at TEXT NOT NULL,
            last_seen_at TEXT,
            revoked_at TEXT)""",
        """CREATE TABLE pair_codes (
            code_hash TEXT PRIMARY KEY,
            created_at TEXT NOT NULL,
            expires_at REAL NOT NULL,
            used_at TEXT)""",
        # The ticket list is cached by revision; every change that can alter a
        # summary (a ticket or a dependency) moves the revision on.
        """CREATE TRIGGER tickets_rev_insert AFTER INSERT ON tickets BEGIN
            UPDATE meta SET value = value + 1 WHERE key = 'tickets_rev'; END""",
        """CREATE TRIGGER tickets_rev_update AFTER UPDATE ON tickets BEGIN
            UPDATE meta SET value = value + 1 WHERE key = 'tickets_rev'; END""",
        """CREATE TRIGGER tickets_rev_delete AFTER DELETE ON tickets BEGIN
            UPDATE meta SET value = value + 1 WHERE key = 'tickets_rev'; END""",
        """CREATE TRIGGER deps_rev_insert AFTER INSERT ON ticket_deps BEGIN
            UPDATE meta SET value = value + 1 WHERE key = 'tickets_rev'; END""",
        """CREATE TRIGGER deps_rev_delete AFTER DELETE ON ticket_deps BEGIN
            UPDATE meta SET value = value + 1 WHERE key = 'tickets_rev'; END""",
    ],
    [
        # The voice conversation; `action` is what picking one of `options` does.
        """CREATE TABLE voice_turns (
            id INTEGER PRIMARY KEY,
            who TEXT NOT NULL,
            text TEXT NOT NULL,
            options TEXT,
            answer TEXT,
            action TEXT,
            created_at TEXT NOT NULL)""",
    ],
    [
        # Which tickets' summaries each revision may have touched, so the API brings
        # its cached list up to date row by row instead of building it again.
        """CREATE TABLE ticket_changes (rev INTEGER NOT NULL, ticket_id INTEGER NOT NULL)""",
        """CREATE INDEX ticket_changes_rev ON ticket_changes (rev)""",
        *(f"DROP TRIGGER {name}" for name in (
            "tickets_rev_insert", "tickets_rev_update", "tickets_rev_delete", "deps_rev_insert", "deps_rev_delete")),
        _logged_trigger("tickets_rev_insert", "INSERT ON tickets", "SELECT NEW.id AS id"),
        # A status change can add a ticket to its dependants' blockers or take it
        # off; an id change (never made, but possible) leaves the old id behind.
        _logged_trigger("tickets_rev_update", "UPDATE ON tickets",
                        "SELECT NEW.id AS id UNION SELECT OLD.id UNION SELECT ticket_id FROM ticket_deps "
                        "WHERE depends_on = NEW.id AND OLD.status IS NOT NEW.status"),
        # A deleted ticket's dependants lose their dependency rows, whose own trigger logs them.
        _logged_trigger("tickets_rev_delete", "DELETE ON tickets", "SELECT OLD.id AS id"),
        _logged_trigger("deps_rev_insert", "INSERT ON ticket_deps", "SELECT NEW.ticket_id AS id"),
        _logged_trigger("deps_rev_update", "UPDATE ON ticket_deps",
                        "SELECT NEW.ticket_id AS id UNION SELECT OLD.ticket_id"),
        _logged_trigger("deps_rev_delete", "DELETE ON ticket_deps", "SELECT OLD.ticket_id AS id"),
    ],
    [
        # The last comment a run's agent had seen when it ended: a revision is sent the ones after it.
        """ALTER TABLE runs ADD COLUMN comments_upto INTEGER""",
        # Tokens made for one run alone, so its agent reaches its own ticket over MCP; gone with the run.
        """CREATE TABLE run_tokens (
            token_hash TEXT PRIMARY KEY,
            run_id INTEGER NOT NULL REFERENCES runs(id) ON DELETE CASCADE,
            ticket_id INTEGER NOT NULL REFERENCES tickets(id) ON DELETE CASCADE)""",
        """CREATE INDEX run_tokens_run ON run_tokens (run_id)""",
        # The branch's head when its work went to review, and the pull request's state last seen:
        # the review watch tells merged work and a newly closed pull request by them.
        """ALTER TABLE tickets ADD COLUMN review_head TEXT""",
        """ALTER TABLE tickets ADD COLUMN pr_state TEXT""",
    ],
]
