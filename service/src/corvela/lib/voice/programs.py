"""The speech programs run as children: an argument vector, stdin from the null
device, a small explicit environment, a time limit, and a way to stop one early."""

import os
import subprocess
import threading
from dataclasses import dataclass

POLL_S = 0.05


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
    try:
        child = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                 env=environment())
    except FileNotFoundError:
        raise Missing(missing or f"{argv[0]} is not installed") from None
    except OSError as e:
        raise Failed(f"{argv[0]} could not be started: {e.strerror}") from None
    waited = 0.0
    with child:
        while True:
            try:
                out, err = child.communicate(timeout=POLL_S)
                break
            except subprocess.TimeoutExpired:
                waited += POLL_S
                if (stop is not None and stop.is_set()) or waited >= timeout:
                    child.kill()
                    child.communicate()
                    if stop is not None and stop.is_set():
                        raise Stopped() from None
                    raise Failed(f"{os.path.basename(argv[0])} took longer than {timeout:g} s") from None
    text = err.decode("utf-8", "replace").strip()
    if child.returncode != 0:
        last = [line for line in text.splitlines() if line.strip()][-3:]
        raise Failed(f"{os.path.basename(argv[0])} failed (exit status {child.returncode})"
                     + (": " + " / ".join(last) if last else ""))
    return Output(out, text)
