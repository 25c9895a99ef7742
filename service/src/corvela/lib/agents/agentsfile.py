"""The user's own agents, from `agents.toml` in the data directory:

    [[agent]]
    name = "aider"                      # lower case letters, digits, - and _
    label = "Aider"                     # shown in the board; the name when left out
    command = ["aider", "--yes-always", "--model", "{model}", "--message"]
    prompt = "argument"                 # "stdin" (the default) or "argument": the prompt as the last argument
    models = ["sonnet", "gpt-4o"]       # the first is the default; ["default"] when left out
    efforts = []                        # the first is the default

`command` is an argument vector and is never run through a shell; `{model}` and
`{effort}` inside an argument are replaced by the ticket's. An entry named
`claude` or `codex` changes that built-in agent's `label`, `models` or
`efforts` and has no `command`. A broken entry is left out and said why, with
its line; a file that is not TOML gives no agents, and says where it broke."""

import dataclasses
import os
import re
import sys
import threading
import tomllib

FILE_NAME = "agents.toml"
BUILT_IN = ("claude", "codex")
RESERVED = ("demo", "command")
KEYS = ("name", "label", "command", "prompt", "models", "efforts")
PROMPT_MODES = ("stdin", "argument")
NAME = re.compile(r"[a-z0-9][a-z0-9_-]{0,39}")
MAX_ITEMS = 50
MAX_TEXT = 200
_TABLE = re.compile(r"^\s*\[\[\s*agent\s*\]\]")


@dataclasses.dataclass(frozen=True)
class Defined:
    name: str
    label: str
    command: tuple[str, ...]
    prompt: str
    models: tuple[str, ...]
    efforts: tuple[str, ...]
    line: int


@dataclasses.dataclass(frozen=True)
class AgentsFile:
    agents: tuple[Defined, ...] = ()
    # Entries for the built-in agents, by name: only their label, models and efforts count.
    built_in: dict = dataclasses.field(default_factory=dict)
    problems: tuple[str, ...] = ()


def _texts(entry: dict, key: str, where: str, allow_empty: bool) -> tuple[str, ...] | str:
    value = entry.get(key)
    if not isinstance(value, list) or not all(isinstance(v, str) and v.strip() and len(v) <= MAX_TEXT
                                              and "\x00" not in v for v in value):
        return f"{where}: {key} must be a list of texts, such as [\"one\", \"two\"]"
    if not value and not allow_empty:
        return f"{where}: {key} must not be empty"
    if len(value) > MAX_ITEMS:
        return f"{where}: {key} holds more than {MAX_ITEMS} items"
    if key != "command" and len(set(value)) != len(value):
        return f"{where}: {key} names one item twice"
    return tuple(value) if key == "command" else tuple(v.strip() for v in value)


def _entry(entry, line: int, path: str) -> Defined | str:
    where = f"{path}, line {line}"
    if not isinstance(entry, dict):
        return f"{where}: an agent must be a table"
    name = entry.get("name")
    if not isinstance(name, str) or not NAME.fullmatch(name):
        return f"{where}: name must be lower-case letters, digits, - or _, such as \"my-agent\""
    where = f"{where} ({name})"
    unknown = sorted(set(entry) - set(KEYS))
    if unknown:
        return f"{where}: unknown key{'s' if len(unknown) > 1 else ''} {', '.join(unknown)} — an agent has " \
               f"{', '.join(KEYS)}"
    if name in RESERVED:
        return f"{where}: {name} is corvela's own agent — choose another name"
    label = entry.get("label", name)
    if not isinstance(label, str) or not label.strip() or len(label) > MAX_TEXT:
        return f"{where}: label must be a non-empty text"
    built_in = name in BUILT_IN
    if built_in and ("command" in entry or "prompt" in entry):
        return f"{where}: {name} is built in and found on PATH — its entry sets only label, models and efforts"
    if built_in:
        command = ()
    elif "command" not in entry:
        return f"{where}: command is missing — the program and its arguments, such as [\"my-agent\", \"--yes\"]"
    else:
        command = _texts(entry, "command", where, allow_empty=False)
        if isinstance(command, str):
            return command
    prompt = entry.get("prompt", "stdin")
    if prompt not in PROMPT_MODES:
        return f"{where}: prompt must be \"stdin\" or \"argument\""
    lists = {}
    for key in ("models", "efforts"):
        if key in entry:
            lists[key] = _texts(entry, key, where, allow_empty=key == "efforts")
            if isinstance(lists[key], str):
                return lists[key]
    return Defined(name, label.strip(), command, prompt, lists.get("models", () if built_in else ("default",)),
                   lists.get("efforts", ()), line)


def parse(text: str, path: str) -> AgentsFile:
    try:
        data = tomllib.loads(text)
    except tomllib.TOMLDecodeError as e:
        return AgentsFile(problems=(f"{path} is not valid TOML: {e} — no agents were read from it",))
    problems = []
    unknown = sorted(set(data) - {"agent"})
    if unknown:
        problems.append(f"{path}: unknown table{'s' if len(unknown) > 1 else ''} {', '.join(unknown)} — "
                        "each agent is an [[agent]] table")
    entries = data.get("agent", [])
    if not isinstance(entries, list):
        return AgentsFile(problems=(*problems, f"{path}: agent must be written as [[agent]] tables"))
    # tomllib keeps no positions; the n-th [[agent]] header is the n-th table.
    lines = [n for n, line in enumerate(text.splitlines(), start=1) if _TABLE.match(line)]
    agents, built_in, seen = [], {}, set()
    for index, entry in enumerate(entries):
        line = lines[index] if index < len(lines) else 1
        defined = _entry(entry, line, path)
        if isinstance(defined, str):
            problems.append(defined)
        elif defined.name in seen:
            problems.append(f"{path}, line {line} ({defined.name}): a second agent with that name — only the first "
                            "counts")
        else:
            seen.add(defined.name)
            if defined.name in BUILT_IN:
                built_in[defined.name] = defined
            else:
                agents.append(defined)
    return AgentsFile(tuple(agents), built_in, tuple(problems))


class Reader:
    """The file as last read; read again when it changes. Its problems go to the
    process's log once per version of the file."""

    def __init__(self, log=lambda line: print(line, file=sys.stderr, flush=True)):
        self._log = log
        self._lock = threading.Lock()
        self._key: tuple | None = None
        self._file = AgentsFile()

    def read(self, path: str) -> AgentsFile:
        try:
            with open(path, "rb") as f:
                st = os.fstat(f.fileno())
                key = (path, st.st_mtime_ns, st.st_size, st.st_ino)
                with self._lock:
                    if key == self._key:
                        return self._file
                raw = f.read()
        except FileNotFoundError:
            key, raw = (path, None), None
        except OSError as e:
            key, raw = (path, "unreadable"), e
        with self._lock:
            if key == self._key:
                return self._file
            if raw is None:
                parsed = AgentsFile()
            elif isinstance(raw, OSError):
                parsed = AgentsFile(problems=(f"{path} cannot be read: {raw.strerror}",))
            else:
                parsed = parse(raw.decode("utf-8", "replace"), path)
            for problem in parsed.problems:
                self._log(f"agents: {problem}")
            self._key, self._file = key, parsed
            return parsed
