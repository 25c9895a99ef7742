"""What the voice agent understands: a typed or transcribed sentence becomes one
intent. The spoken templates at the end are the same commands as the recogniser's
grammar sees them, so the two cannot drift apart unnoticed (a test parses every one)."""

import re
from dataclasses import dataclass

from corvela.lib.voice import numbers

LIST, ABOUT, MOVE, FILE, PRD, HELP, UNKNOWN = "list", "about", "move", "file", "prd", "help", "unknown"

# How people name a status; longer phrases first, so "in review" wins over "review".
_STATUS_PHRASES = (
    ("in_review", r"in review|under review|waiting for review|to review|reviewed|review"),
    ("in_progress", r"in progress|being worked on|in flight|working on|running|progress"),
    ("backlog", r"in the back ?log|the back ?log|back ?log"),
    ("blocked", r"blocked|stuck|failing|failed"),
    ("ready", r"ready|queued|up next"),
    ("done", r"done|finished|completed|complete"),
    ("cancelled", r"cancell?ed"),
)
_STATUS = "|".join(f"(?P<{status}>{words})" for status, words in _STATUS_PHRASES)
_NUMBER_WORD = "|".join(sorted(numbers.WORDS, key=len, reverse=True))
_NUM = rf"\d+|(?:(?:{_NUMBER_WORD})[\s-]+)*(?:{_NUMBER_WORD})"
_TICKET = rf"(?:ticket|number|issue)\s+(?:number\s+)?(?P<n>{_NUM})"
_LEAD = r"^\W*(?:(?:ok(?:ay)?|so|now|please|hey corvela|corvela|can you|could you|would you|will you|i want you to|i'd like you to|let's|go ahead and)[\s,]+)*"

_MOVE = re.compile(rf"\b(?:move|mark|set|put|send|change|switch|take)\s+(?:ticket\s+|number\s+|issue\s+)*(?P<n>{_NUM})"
                   rf"\s+(?:back\s+)?(?:to|as|into|in|over to)\s+(?:the\s+)?(?:status\s+)?(?:{_STATUS})\b")
_CANCEL = re.compile(rf"^(?:please\s+)?cancel\s+(?:ticket\s+|number\s+)?(?P<n>{_NUM})$")
_ABOUT = re.compile(rf"\b{_TICKET}\b")
_HELP = re.compile(r"\bwhat can you do\b|\bwhat can i (?:say|ask)\b|\bwhat do you do\b|\bwhat are you able to\b"
                   r"|^(?:help|help me|commands)$|\bhow do(?:es)? (?:this|you) work\b")
_ANY_STATUS = re.compile(rf"\b(?:{_STATUS})\b")
_FILE = re.compile(_LEAD + r"(?:file|create|open|add|make|log|raise|write)\s+(?:(?:a|an|one|new|another)\s+)*"
                   r"(?P<what>ticket|bug|issue|task|chore|feature)(?:\s+report)?\b(?P<rest>.*)$", re.I | re.S)
_PRD = re.compile(_LEAD + r"(?:record|write|draft|create|make|start|add|file)\s+(?:(?:a|an|new|another)\s+)*"
                  r"(?:prd|p\.?\s*r\.?\s*d\b\.?|product requirements? doc(?:ument)?)(?P<rest>.*)$", re.I | re.S)
_FREE_LEAD = re.compile(r"^[\s:,.;—–-]*(?:(?:to|for|that|about|saying|called|titled|which says|on)\b[\s:,]*)?", re.I)
_TYPES = {"bug": "bug", "chore": "chore", "task": "chore"}


@dataclass(frozen=True)
class Intent:
    kind: str
    status: str | None = None
    ticket: int | None = None
    text: str = ""
    repo: str | None = None
    type: str = "feature"


def normalize(text: str) -> str:
    """Lower case, plain apostrophes, "#12" as "ticket 12", no punctuation."""
    text = text.lower().replace("\u2019", "'").replace("what's", "what is").replace("where's", "where is")
    text = re.sub(r"#\s*(\d+)", r"ticket \1", text)
    text = re.sub(r"[^\w\s'#-]", " ", text)
    return " ".join(text.split())


def _status(match: re.Match) -> str:
    return next(name for name, _ in _STATUS_PHRASES if match.group(name) is not None)


def _spoken(name: str) -> str:
    """A repository name as it is said: "my-app_v2" is "my app v2"."""
    return " ".join(re.split(r"[\W_]+", name.lower())).strip()


def _free(rest: str, repos: list[str]) -> tuple[str, str | None]:
    """The free text after a command, and the repository it names first, if any:
    "in app to fix the login page" is ("fix the login page", "app")."""
    repo = None
    by_length = sorted(repos, key=len, reverse=True)
    if by_length:
        names = "|".join(re.escape(_spoken(r)).replace(r"\ ", r"[\W_]+") for r in by_length)
        clause = re.match(rf"^[\s,]*(?:in|for|on|against)\s+(?:the\s+)?(?P<repo>{names})(?:\s+repo(?:sitory)?)?\b",
                          rest, re.I)
        if clause:
            said = _spoken(clause.group("repo"))
            repo = next(r for r in by_length if _spoken(r) == said)
            rest = rest[clause.end():]
    return _FREE_LEAD.sub("", rest, count=1).strip(), repo


def parse(text: str, repos: list[str] | None = None) -> Intent:
    """The intent of one sentence; `repos` are the repository names a sentence may mention."""
    repos = repos or []
    original = " ".join(text.split())
    if match := _PRD.match(original):
        free, repo = _free(match.group("rest"), repos)
        return Intent(PRD, text=free, repo=repo)
    if match := _FILE.match(original):
        free, repo = _free(match.group("rest"), repos)
        return Intent(FILE, text=free, repo=repo, type=_TYPES.get(match.group("what").lower(), "feature"))
    said = normalize(text)
    # A ticket named by something that is not one number ("four two") is not
    # guessed at: the answer would be about some other ticket.
    if match := _MOVE.search(said) or _CANCEL.match(said):
        number = numbers.to_int(match.group("n"))
        status = _status(match) if match.re is _MOVE else "cancelled"
        return Intent(UNKNOWN, text=original) if number is None else Intent(MOVE, status=status, ticket=number)
    if _HELP.search(said):
        return Intent(HELP)
    if match := _ABOUT.search(said):
        number = numbers.to_int(match.group("n"))
        return Intent(UNKNOWN, text=original) if number is None else Intent(ABOUT, ticket=number)
    if match := _ANY_STATUS.search(said):
        return Intent(LIST, status=_status(match))
    return Intent(UNKNOWN, text=original)


def needs_dictation(intent: Intent) -> bool:
    """A command whose free text a grammar cannot hold: the open model has to hear it."""
    return intent.kind in (FILE, PRD) and not intent.text


# The commands as the recogniser's grammar offers them. {status}, {target}, {ticket}
# and {repo} are filled from the slots below and from the store.
TEMPLATES = (
    "what is {status}",
    "what tickets are {status}",
    "what is ticket {ticket} about",
    "tell me about ticket {ticket}",
    "move ticket {ticket} to {target}",
    "file a ticket",
    "file a bug",
    "record a p r d",
    "what can you do",
    "help",
    "{repo}",
)
SPOKEN_STATUS = {"in_review": "in review", "blocked": "blocked", "ready": "ready", "in_progress": "in progress",
                 "backlog": "in the backlog", "done": "done", "cancelled": "cancelled"}
SPOKEN_TARGET = {"ready": "ready", "backlog": "the backlog", "done": "done", "cancelled": "cancelled",
                 "in_review": "review", "blocked": "blocked", "in_progress": "in progress"}


def spoken_repo(name: str) -> str:
    return _spoken(name)
