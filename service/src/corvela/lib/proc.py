"""Short-lived helper commands (git, gh): an argument vector, stdin from the null
device, an explicit environment, the user's umask, a time limit, and the outcome
as a value."""

import os
import subprocess
from dataclasses import dataclass

from corvela.lib import privacy


@dataclass(frozen=True)
class Outcome:
    code: int | None  # None: it could not be started or ran out of time
    output: str

    @property
    def ok(self) -> bool:
        return self.code == 0


def environment(extra: dict[str, str] | None = None) -> dict[str, str]:
    """The service's environment without its credential or the launcher's own
    variables, and git never prompting."""
    hidden = ("CORVELA_AUTH_TOKEN", "CORVELA_LAUNCHER_PID", privacy.USER_UMASK)
    env = {k: v for k, v in os.environ.items() if k not in hidden}
    env.update({"GIT_TERMINAL_PROMPT": "0", "GIT_SSH_COMMAND": "ssh -o BatchMode=yes -o ConnectTimeout=8",
                "GH_PROMPT_DISABLED": "1"})
    env.update(extra or {})
    return env


def run(argv: list[str], cwd: str | None = None, timeout: float = 30.0) -> Outcome:
    try:
        done = subprocess.run(argv, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, env=environment({"LC_ALL": "C"}), timeout=timeout,
                              umask=privacy.user_umask())
    except FileNotFoundError:
        return Outcome(None, f"{argv[0]} is not installed or not on PATH")
    except subprocess.TimeoutExpired:
        return Outcome(None, f"{argv[0]} did not answer within {timeout:g} s")
    except OSError as e:
        return Outcome(None, f"{argv[0]} could not be started: {e.strerror}")
    return Outcome(done.returncode, done.stdout.decode("utf-8", "replace").strip())


def last_line(text: str) -> str:
    lines = [line for line in text.splitlines() if line.strip()]
    return lines[-1].strip() if lines else ""
