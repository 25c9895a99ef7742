"""The speech programs run as children (through proc.run): a small explicit
environment, a time limit, and a way to stop one early. Their callers hear how
one went as these exceptions."""

import os
import threading
from dataclasses import dataclass

from corvela.lib import proc


class Missing(Exception):
    """The program is not installed; the message names what to install."""


class Failed(Exception):
    """The program ran but did not do its job; the message says why."""


class Stopped(Exception):
    """The caller stopped the program before it finished."""


@dataclass(frozen=True)
class Output:
    stdout: bytes
    stderr: str


def environment() -> dict[str, str]:
    return {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LC_ALL": "C.UTF-8", "HOME": os.environ.get("HOME", "/")}


def run(argv: list[str], timeout: float, stop: threading.Event | None = None, missing: str = "") -> Output:
    """Runs to completion and answers its output; exit status 0 or Failed."""
    done = proc.run(argv, timeout=timeout, env=environment(), stop=stop, stderr_apart=True, for_user=False)
    name = os.path.basename(argv[0])
    match done.failure:
        case proc.MISSING:
            raise Missing(missing or f"{argv[0]} is not installed")
        case proc.STOPPED:
            raise Stopped()
        case proc.TIMED_OUT:
            raise Failed(f"{name} took longer than {timeout:g} s")
        case proc.UNSTARTABLE:
            raise Failed(done.reason)
    text = done.err.decode("utf-8", "replace").strip()
    if done.code != 0:
        last = [line for line in text.splitlines() if line.strip()][-3:]
        raise Failed(f"{name} failed (exit status {done.code})" + (": " + " / ".join(last) if last else ""))
    return Output(done.out, text)
