"""The voice agent: answers one sentence from the real stores, in Markdown, and
records both sides of the turn. It reads and moves tickets, files tickets and
records PRDs; it never touches code."""

import os
import re
import sqlite3
from dataclasses import dataclass, field

from corvela.lib import repos, settings
from corvela.lib.failure import NOT_FOUND, Failure
from corvela.lib.prds import store as prds
from corvela.lib.tickets import store as tickets
from corvela.lib.voice import history, intents

LISTED = 10
TITLE_CHARS = 80
QUOTED_CHARS = 500
LABELS = {"backlog": "Backlog", "ready": "Ready", "in_progress": "In progress", "in_review": "In review",
          "blocked": "Blocked", "done": "Done", "cancelled": "Cancelled"}
SAID = {"backlog": "in the backlog", "ready": "ready", "in_progress": "in progress", "in_review": "in review",
        "blocked": "blocked", "done": "done", "cancelled": "cancelled"}
PRIORITIES = {1: "high", 2: "normal", 3: "low"}
HELP = ("I look after the board; I never edit code. Try:\n"
        "- “what is in review”, “what is blocked”, “what is ready”, “what is in progress”\n"
        "- “what is ticket 12 about”\n"
        "- “move ticket 12 to done”\n"
        "- “file a ticket to …” — I ask which repository when there are several\n"
        "- “record a PRD: …”")
UNKNOWN = ("I can't help with that one. I can say what is in review, blocked, ready or in progress, tell you what "
           "a ticket is about, move a ticket, file a ticket or record a PRD — ask “what can you do” for examples.")
WHICH_REPO = "Which repository is it for?"
# Nothing a person typed ever starts a line of a reply, so only inline Markdown matters.
_MARKDOWN = re.compile(r"([\\`*_\[\]<>|~])")


@dataclass(frozen=True)
class Reply:
    text: str
    options: list[str] = field(default_factory=list)
    action: dict | None = None  # what picking one of the options does


@dataclass(frozen=True)
class Reach:
    """What the agent can reach: the working directory and the repositories in it."""
    working_dir: str
    repos: dict[str, str]  # name → path

    @classmethod
    def current(cls) -> "Reach":
        path = settings.working_dir()
        return cls(path, {os.path.basename(p): p for p in repos.list_repos(path)})


def md(text: str) -> str:
    """Text shown as it is, whatever Markdown it happens to contain."""
    return _MARKDOWN.sub(r"\\\1", " ".join(text.split()))


def code(text: str) -> str:
    """Text in a code span, which shows backslashes as they are: the fence is made
    longer than any run of backticks inside instead."""
    text = " ".join(text.split())
    fence = "`" * (max((len(run) for run in re.findall(r"`+", text)), default=0) + 1)
    pad = " " if text.startswith("`") or text.endswith("`") else ""
    return f"{fence}{pad}{text}{pad}{fence}"


def respond(conn: sqlite3.Connection, text: str, reach: Reach | None = None) -> Reply:
    """Records the user's sentence, answers it and records the answer."""
    reach = reach or Reach.current()
    offer = history.last_offer(conn)
    history.add(conn, history.YOU, text)
    picked = _matching_option(text, history.options(offer)) if offer is not None else None
    if picked is not None:
        return _choose(conn, offer, picked, reach)
    return _record(conn, _answer(conn, intents.parse(text, list(reach.repos)), reach), reach)


def choose(conn: sqlite3.Connection, option: str, reach: Reach | None = None) -> Reply:
    """Acts on an option the user picked from an earlier reply."""
    reach = reach or Reach.current()
    offer = history.open_offer(conn, option)
    if offer is None:
        return _record(conn, Reply("That choice is no longer open — ask me again."), reach)
    return _choose(conn, offer, option, reach)


def _matching_option(text: str, options: list[str]) -> str | None:
    """An option answered by saying it rather than tapping it."""
    said = intents.spoken_repo(text)
    return next((o for o in options if intents.spoken_repo(o) == said), None)


def _choose(conn: sqlite3.Connection, offer, option: str, reach: Reach) -> Reply:
    if not history.claim(conn, offer["id"], option):
        return _record(conn, Reply("That was answered already."), reach)
    action = history.action(offer) or {}
    path = reach.repos.get(option)
    if path is None:
        return _record(conn, Reply(f"{md(option)} is no longer a repository under {code(reach.working_dir)}."), reach)
    if action.get("do") == "file":
        reply = _file(conn, action["text"], action.get("type", "feature"), option, path)
    elif action.get("do") == "prd":
        reply = _prd(conn, action["text"], option, path)
    else:
        reply = Reply("That choice is no longer open — ask me again.")
    return _record(conn, reply, reach)


def _record(conn: sqlite3.Connection, reply: Reply, reach: Reach) -> Reply:
    """Stores the answer, opening it with what the agent can reach when this is the
    first answer of a conversation, or the first since the working directory changed."""
    if history.opened_in(conn) != reach.working_dir:
        history.mark_opened(conn, reach.working_dir)
        names = ", ".join(code(n) for n in reach.repos)
        where = f"I'm working in {code(reach.working_dir)}"
        where += f", where I can reach {names}." if names else ", which holds no git repositories yet."
        reply = Reply(f"{where}\n\n{reply.text}", reply.options, reply.action)
    history.add(conn, history.CORVELA, reply.text, reply.options or None, reply.action)
    return reply


def _answer(conn: sqlite3.Connection, intent: intents.Intent, reach: Reach) -> Reply:
    match intent.kind:
        case intents.LIST:
            return _list(conn, intent.status)
        case intents.ABOUT:
            return _about(conn, intent.ticket)
        case intents.MOVE:
            return _move(conn, intent.ticket, intent.status)
        case intents.FILE | intents.PRD:
            return _free_text(conn, intent, reach)
        case intents.HELP:
            return Reply(HELP)
    return Reply(UNKNOWN)


def _list(conn: sqlite3.Connection, status: str) -> Reply:
    found = tickets.list_summaries(conn, status)
    if not found:
        return Reply(f"Nothing is {SAID[status]}.")
    lines = [f"**{LABELS[status]}** ({len(found)}):", ""]
    lines += [f"- #{t['id']} {md(t['title'])} — {code(os.path.basename(t['repo_path'].rstrip('/')))}"
              for t in found[:LISTED]]
    if len(found) > LISTED:
        lines.append(f"- …and {len(found) - LISTED} more on the board")
    return Reply("\n".join(lines))


def _about(conn: sqlite3.Connection, ticket_id: int) -> Reply:
    ticket = tickets.get(conn, ticket_id)
    if isinstance(ticket, Failure):
        return Reply(f"There is no ticket #{ticket_id}.")
    repo = os.path.basename(ticket["repo_path"].rstrip("/"))
    kind = "an" if ticket["type"][0] in "aeiou" else "a"
    text = (f"**#{ticket_id} {md(ticket['title'])}** is {SAID.get(ticket['status'], ticket['status'])} — "
            f"{kind} {ticket['type']} with {PRIORITIES.get(ticket['priority'], 'normal')} priority, in {code(repo)}.")
    if ticket["blocked_by"]:
        text += " It waits for " + ", ".join(f"#{i}" for i in ticket["blocked_by"]) + "."
    instructions = ticket["instructions"].strip()
    if instructions:
        cut = instructions[:QUOTED_CHARS] + ("…" if len(instructions) > QUOTED_CHARS else "")
        text += "\n\n" + "\n".join(f"> {md(line)}" if line.strip() else ">" for line in cut.splitlines())
    else:
        text += "\n\nIt has no instructions yet."
    return Reply(text)


def _move(conn: sqlite3.Connection, ticket_id: int, status: str) -> Reply:
    before = tickets.get(conn, ticket_id)
    if isinstance(before, Failure):
        return Reply(f"There is no ticket #{ticket_id}.")
    if before["status"] == status:
        return Reply(f"#{ticket_id} is already {SAID[status]}.")
    after = tickets.patch(conn, ticket_id, {"status": status})
    if isinstance(after, Failure):
        if after.status == NOT_FOUND:
            return Reply(f"There is no ticket #{ticket_id}.")
        return Reply(f"I can't move #{ticket_id}: {md(after.detail)}.")
    return Reply(f"Moved #{ticket_id} *{md(after['title'])}* from {SAID[before['status']]} to {SAID[status]}.")


def _free_text(conn: sqlite3.Connection, intent: intents.Intent, reach: Reach) -> Reply:
    what = "ticket" if intent.kind == intents.FILE else "PRD"
    if not intent.text:
        say = "file a ticket to" if intent.kind == intents.FILE else "record a PRD:"
        return Reply(f"What should the {what} say? Say “{say} …” with what it is about, in one go.")
    names = list(reach.repos)
    repo = intent.repo if intent.repo in reach.repos else None
    if repo is None and len(names) == 1:
        repo = names[0]
    if repo is None and not names:
        if intent.kind == intents.PRD:
            return _prd(conn, intent.text, "", "")
        return Reply(f"I can't file it: there is no git repository under {code(reach.working_dir)} — add one, "
                     "or choose another working directory in Setup.")
    if repo is None:
        action = {"do": "file" if intent.kind == intents.FILE else "prd", "text": intent.text, "type": intent.type}
        return Reply(WHICH_REPO, names, action)
    if intent.kind == intents.FILE:
        return _file(conn, intent.text, intent.type, repo, reach.repos[repo])
    return _prd(conn, intent.text, repo, reach.repos[repo])


def title_of(text: str) -> str:
    """The first sentence, capitalised, at most TITLE_CHARS long (cut at a word)."""
    first = re.split(r"(?<=[.!?])\s+|\n", text.strip(), maxsplit=1)[0].rstrip(".!? ")
    if len(first) > TITLE_CHARS:
        first = first[:TITLE_CHARS].rsplit(" ", 1)[0] + "…"
    return first[:1].upper() + first[1:]


def _file(conn: sqlite3.Connection, text: str, kind: str, repo: str, path: str) -> Reply:
    body = text[:1].upper() + text[1:]
    ticket = tickets.create(conn, {"title": title_of(text), "instructions": body, "repo_path": path, "type": kind})
    if isinstance(ticket, Failure):
        return Reply(f"I couldn't file it: {md(ticket.detail)}.")
    return Reply(f"Filed #{ticket['id']} *{md(ticket['title'])}* in {code(repo)} — it is in the backlog.")


def _prd(conn: sqlite3.Connection, text: str, repo: str, path: str) -> Reply:
    title = title_of(text)
    prd = prds.create(conn, title, f"# {title}\n\n{text[:1].upper() + text[1:]}\n", path)
    if isinstance(prd, Failure):
        return Reply(f"I couldn't record it: {md(prd.detail)}.")
    where = f" for {code(repo)}" if repo else ""
    return Reply(f"Recorded PRD {prd['id']} *{md(prd['title'])}*{where} as a draft.")
