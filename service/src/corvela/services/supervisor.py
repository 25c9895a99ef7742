"""Keeps child processes running: starts them (a child may wait for a condition
before its first start), notices when one exits, restarts it after a back-off
that doubles with each quick crash, and stops them all. Time and process creation
are injected so that the policy can be tested quickly."""

import signal
from collections.abc import Callable
from dataclasses import dataclass, field

from corvela.lib import proc

FIRST_BACKOFF_S = 1.0
MAX_BACKOFF_S = 30.0
STABLE_AFTER_S = 60.0


@dataclass
class Child:
    name: str
    argv: list[str]
    # Asked with the time before the first start, until it says yes; never again after.
    waits_for: Callable[[float], bool] | None = None
    process: proc.Process | None = None
    started_at: float = 0.0
    restart_at: float | None = 0.0
    backoff: float = FIRST_BACKOFF_S
    restarts: int = field(default=0)


class Supervisor:
    def __init__(self, children: list[Child], spawn: Callable[[Child], proc.Process | str],
                 now: Callable[[], float], log: Callable[[str], None]):
        self.children = children
        self._spawn, self._now, self._log = spawn, now, log
        self.stopping = False

    def tick(self) -> None:
        """One pass: reap exited children and start those whose time has come."""
        if self.stopping:
            return
        now = self._now()
        for child in self.children:
            if child.process is not None:
                code = child.process.poll()
                if code is None:
                    continue
                ran = now - child.started_at
                if ran >= STABLE_AFTER_S:
                    child.backoff = FIRST_BACKOFF_S
                child.process = None
                child.restart_at = now + child.backoff
                self._log(f"{child.name} exited with {_describe(code)} after {ran:.1f} s — "
                          f"restarting in {child.backoff:g} s")
                child.backoff = min(child.backoff * 2, MAX_BACKOFF_S)
            if child.waits_for is not None:
                if not child.waits_for(now):
                    continue
                child.waits_for = None
            if child.restart_at is not None and now >= child.restart_at:
                self._start(child, now)

    def _start(self, child: Child, now: float) -> None:
        started = self._spawn(child)
        if isinstance(started, str):
            child.restart_at = now + child.backoff
            self._log(f"{child.name} could not be started: {started} — trying again in {child.backoff:g} s")
            child.backoff = min(child.backoff * 2, MAX_BACKOFF_S)
            return
        child.process = started
        if child.started_at:
            child.restarts += 1
        child.started_at, child.restart_at = now, None
        self._log(f"{child.name} started (pid {child.process.pid})")

    def waiting(self) -> bool:
        """Whether a child still waits for its first start."""
        return not self.stopping and any(child.waits_for is not None for child in self.children)

    def signal_all(self, signum: int) -> None:
        for child in self.children:
            if child.process is not None and child.process.poll() is None:
                try:
                    child.process.send_signal(signum)
                except ProcessLookupError:
                    pass

    def running(self) -> list[Child]:
        return [c for c in self.children if c.process is not None and c.process.poll() is None]

    def stop(self, timeout: float, sleep: Callable[[float], None]) -> None:
        """SIGTERM to every child, then SIGKILL to those still there after timeout."""
        self.stopping = True
        self.signal_all(signal.SIGTERM)
        deadline = self._now() + timeout
        while self.running() and self._now() < deadline:
            sleep(0.05)
        for child in self.running():
            self._log(f"{child.name} did not stop within {timeout:g} s — killing it")
            child.process.kill()
        for child in self.children:
            if child.process is not None:
                child.process.wait()
                self._log(f"{child.name} stopped ({_describe(child.process.returncode)})")


def _describe(code: int) -> str:
    if code < 0:
        try:
            return f"signal {signal.Signals(-code).name}"
        except ValueError:
            return f"signal {-code}"
    return f"exit status {code}"
