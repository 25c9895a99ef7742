"""The agents offered on this machine, in the order a new ticket picks from:
Claude Code and Codex when their programs are on PATH, the user's own from the
agents file and CORVELA_AGENT_COMMAND when their programs are found, and the demo
agent, always, last."""

import dataclasses
import os
import re
import shlex

from corvela.lib import config
from corvela.lib.agents import agentsfile
from corvela.lib.agents.programs import programs

CLAUDE, CODEX, COMMAND, DEMO = "claude", "codex", "command", "demo"
# Kinds: how an agent is started and its output read.
KIND_CLAUDE, KIND_CODEX, KIND_COMMAND, KIND_DEMO = "claude", "codex", "command", "demo"

CLAUDE_MODELS = ("sonnet", "opus", "haiku")
# "default" leaves the model to the user's own Codex configuration.
CODEX_MODELS = ("default", "gpt-5-codex", "gpt-5")
CODEX_EFFORTS = ("low", "medium", "high")
DEMO_MODELS = ("demo-standard", "demo-large")
DEMO_EFFORTS = ("low", "medium", "high")
PREFERRED_EFFORT = "medium"
_EFFORT_HELP = re.compile(r"--effort\s+<\w+>\s+[^(]*\(([a-z0-9_, ]+)\)")

_files = agentsfile.Reader()


@dataclasses.dataclass(frozen=True)
class Agent:
    name: str
    label: str
    kind: str
    models: tuple[str, ...]
    efforts: tuple[str, ...]
    # The program's full path, and for command agents their whole argument vector.
    program: str = ""
    argv: tuple[str, ...] = ()
    prompt: str = "stdin"

    @property
    def default_model(self) -> str:
        return self.models[0] if self.models else ""

    @property
    def default_effort(self) -> str:
        if not self.efforts:
            return ""
        return PREFERRED_EFFORT if PREFERRED_EFFORT in self.efforts else self.efforts[0]

    def descriptor(self) -> dict:
        return {"name": self.name, "label": self.label, "models": list(self.models), "efforts": list(self.efforts),
                "default_model": self.default_model, "default_effort": self.default_effort}


def agents_file_path() -> str:
    return os.path.join(config.DATA_DIR, agentsfile.FILE_NAME)


def agents_file() -> agentsfile.AgentsFile:
    return _files.read(agents_file_path())


def claude_efforts(help_text: str) -> tuple[str, ...]:
    """The levels the installed CLI's --effort takes; none when it has no such flag."""
    found = _EFFORT_HELP.search(" ".join(help_text.split()))
    return tuple(e.strip() for e in found.group(1).split(",") if e.strip()) if found else ()


def _built_in(name: str, label: str, kind: str, models, efforts, file: agentsfile.AgentsFile) -> Agent | None:
    program = programs.which(name)
    if program is None:
        return None
    override = file.built_in.get(name)
    if override is not None:
        label = override.label if override.label != name else label
        models = override.models or models
        efforts = override.efforts or efforts
    return Agent(name, label, kind, tuple(models), tuple(efforts), program)


def _command(name: str, label: str, argv: tuple[str, ...], prompt: str, models, efforts) -> Agent | None:
    program = programs.which(argv[0])
    if program is None:
        return None
    return Agent(name, label, KIND_COMMAND, tuple(models), tuple(efforts), program, argv, prompt)


def environment_argv() -> tuple[str, ...]:
    """CORVELA_AGENT_COMMAND as an argument vector, split as a shell would but never run by one."""
    try:
        return tuple(shlex.split(config.AGENT_COMMAND)) if config.AGENT_COMMAND else ()
    except ValueError:
        return ()


def available() -> list[Agent]:
    file = agents_file()
    found: list[Agent | None] = []
    claude = programs.which(CLAUDE)
    claude_help = programs.says(claude, "--help") if claude else ""
    found.append(_built_in(CLAUDE, "Claude Code", KIND_CLAUDE, CLAUDE_MODELS, claude_efforts(claude_help), file))
    found.append(_built_in(CODEX, "Codex", KIND_CODEX, CODEX_MODELS, CODEX_EFFORTS, file))
    for defined in file.agents:
        found.append(_command(defined.name, defined.label, defined.command, defined.prompt, defined.models,
                              defined.efforts))
    argv = environment_argv()
    if argv:
        found.append(_command(COMMAND, f"Command ({os.path.basename(argv[0])})", argv, "stdin",
                              config.AGENT_MODELS, config.AGENT_EFFORTS))
    found.append(Agent(DEMO, "Demo (simulated runs)", KIND_DEMO, DEMO_MODELS, DEMO_EFFORTS))
    return [a for a in found if a is not None]


def descriptors() -> list[dict]:
    return [a.descriptor() for a in available()]


def find(name: str) -> Agent | None:
    return next((a for a in available() if a.name == name), None)


def default_params(agent: Agent) -> dict:
    params = {"model": agent.default_model}
    if agent.efforts:
        params["effort"] = agent.default_effort
    return params


def version(agent: Agent) -> str:
    """What a built-in agent's program says its version is ("2.1.348 (Claude Code)"
    reads "2.1.348"). The user's own commands are never run just to ask."""
    if agent.kind not in (KIND_CLAUDE, KIND_CODEX):
        return ""
    said = programs.says(agent.program, "--version").strip().splitlines()
    if not said:
        return ""
    words = said[0].split()
    numbered = [w for w in words if re.fullmatch(r"v?\d+(\.\d+)+\S*", w)]
    return numbered[0] if numbered else said[0][:80]
