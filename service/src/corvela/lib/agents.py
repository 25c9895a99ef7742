"""The agents a ticket can be run by: "demo", which simulates a run, always; and
"command", the user's own agent command, when CORVELA_AGENT_COMMAND is set."""

import os
import shlex

from corvela.lib import config

DEMO = "demo"
COMMAND = "command"


def command_argv() -> list[str]:
    """The configured command as an argument vector; it is never run through a shell."""
    return shlex.split(config.AGENT_COMMAND) if config.AGENT_COMMAND else []


def descriptors() -> list[dict]:
    """The configured agent comes first: it is the one a new ticket defaults to."""
    agents = []
    argv = command_argv()
    if argv:
        efforts = config.AGENT_EFFORTS
        agents.append({"name": COMMAND, "label": f"Command ({os.path.basename(argv[0])})",
                       "models": config.AGENT_MODELS, "efforts": efforts,
                       "default_model": config.AGENT_MODELS[0], "default_effort": efforts[0] if efforts else ""})
    agents.append({"name": DEMO, "label": "Demo (simulated runs)",
                   "models": ["demo-standard", "demo-large"], "efforts": ["low", "medium", "high"],
                   "default_model": "demo-standard", "default_effort": "medium"})
    return agents


def find(name: str) -> dict | None:
    return next((a for a in descriptors() if a["name"] == name), None)


def default_params(agent: dict) -> dict:
    params = {"model": agent["default_model"]}
    if agent["efforts"]:
        params["effort"] = agent["default_effort"]
    return params
