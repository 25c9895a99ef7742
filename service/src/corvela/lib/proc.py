"""Every child process the service starts: an argument vector, stdin from the null
device unless a file is given, an explicit environment, and the user's umask for
what runs for the user. `run` waits for a short-lived command (git, gh, the
speech programs) and answers the outcome as a value; `start` hands back a
long-lived child (an agent, the launcher's children), or why it did not start."""

import os
import signal
import subprocess
import threading
from dataclasses import dataclass
from typing import BinaryIO

from corvela.lib import privacy

# How often a waiting `run` looks at its stop event.
POLL_S = 0.05

# Why a child did not finish.
MISSING, UNSTARTABLE, TIMED_OUT, STOPPED = "missing", "unstartable", "timed out", "stopped"

Process = subprocess.Popen


@dataclass(frozen=True)
class Outcome:
    code: int | None  # None: it did not finish, as `failure` says
    out: bytes = b""  # standard output, and standard error unless that was kept apart
    err: bytes = b""  # standard error, when kept apart
    failure: str | None = None  # MISSING, UNSTARTABLE, TIMED_OUT or STOPPED
    reason: str = ""  # that failure in words

    @property
    def ok(self) -> bool:
        return self.code == 0

    @property
    def output(self) -> str:
        """What it printed, as text; why it did not finish when it did not."""
        return self.reason if self.code is None else self.out.decode("utf-8", "replace").strip()


def environment(extra: dict[str, str] | None = None) -> dict[str, str]:
    """The service's environment without its credential or the launcher's own
    variables, and git never prompting."""
    hidden = ("CORVELA_AUTH_TOKEN", "CORVELA_LAUNCHER_PID", privacy.USER_UMASK)
    env = {k: v for k, v in os.environ.items() if k not in hidden}
    env.update({"GIT_TERMINAL_PROMPT": "0", "GIT_SSH_COMMAND": "ssh -o BatchMode=yes -o ConnectTimeout=8",
                "GH_PROMPT_DISABLED": "1"})
    env.update(extra or {})
    return env


def run(argv: list[str], cwd: str | None = None, timeout: float = 30.0, *, env: dict[str, str] | None = None,
        stop: threading.Event | None = None, stderr_apart: bool = False, for_user: bool = True) -> Outcome:
    """Runs `argv` to its end, at most `timeout` seconds, or until `stop` is set;
    either ends it with SIGKILL. Without `env`, the helper commands' environment in
    the C locale."""
    try:
        child = subprocess.Popen(argv, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE if stderr_apart else subprocess.STDOUT,
                                 env=environment({"LC_ALL": "C"}) if env is None else env,
                                 umask=privacy.user_umask() if for_user else -1)
    except FileNotFoundError:
        return Outcome(None, failure=MISSING, reason=f"{argv[0]} is not installed or not on PATH")
    except OSError as e:
        return Outcome(None, failure=UNSTARTABLE, reason=f"{argv[0]} could not be started: {e.strerror}")
    waited = 0.0
    with child:
        while True:
            step = timeout - waited if stop is None else min(POLL_S, timeout - waited)
            try:
                out, err = child.communicate(timeout=step)
                return Outcome(child.returncode, out, err or b"")
            except subprocess.TimeoutExpired:
                waited += step
                stopped = stop is not None and stop.is_set()
                if stopped or waited >= timeout:
                    child.kill()
                    child.communicate()
                    if stopped:
                        return Outcome(None, failure=STOPPED, reason=f"{argv[0]} was stopped")
                    return Outcome(None, failure=TIMED_OUT, reason=f"{argv[0]} did not answer within {timeout:g} s")


def start(argv: list[str], *, env: dict[str, str], cwd: str, stdout: BinaryIO | None,
          stderr: BinaryIO | None = None, stdin_path: str | None = None, for_user: bool = False,
          own_group: bool = False, pass_fds: tuple[int, ...] = ()) -> Process | str:
    """Starts `argv` and leaves it running: the child, or the system's reason it
    could not be started. Its output goes to `stdout` (None: a pipe the caller
    reads), its errors to `stderr` (None: where its output goes). In a group of its
    own, all it starts can be ended with it (signal_group)."""
    try:
        stdin = open(stdin_path, "rb") if stdin_path else subprocess.DEVNULL
        try:
            return subprocess.Popen(argv, cwd=cwd, env=env, stdin=stdin,
                                    stdout=subprocess.PIPE if stdout is None else stdout,
                                    stderr=subprocess.STDOUT if stderr is None else stderr,
                                    umask=privacy.user_umask() if for_user else -1, start_new_session=own_group,
                                    pass_fds=pass_fds)
        finally:
            if stdin is not subprocess.DEVNULL:
                stdin.close()
    except OSError as e:
        return e.strerror or str(e)


def end_group(child: Process, grace: float) -> None:
    """Ends a child started with own_group and everything in its group: asked first, then killed."""
    if child.poll() is None:
        signal_group(child.pid, signal.SIGTERM)
        try:
            child.wait(grace)
        except subprocess.TimeoutExpired:
            pass
    signal_group(child.pid, signal.SIGKILL)
    child.wait()


def signal_group(pid: int, sig: int) -> None:
    """Signals the process group that a child started with own_group leads, if it is still there."""
    try:
        os.killpg(pid, sig)
    except (ProcessLookupError, PermissionError):
        pass


def last_line(text: str) -> str:
    lines = [line for line in text.splitlines() if line.strip()]
    return lines[-1].strip() if lines else ""
