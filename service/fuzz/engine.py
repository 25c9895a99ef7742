"""The fuzzing loop: run an input, keep it when it reached a line of corvela code
no earlier input reached, and report every exception a target does not expect,
and every input that runs past the time limit, once per place it arose."""

import hashlib
import os
import random
import re
import signal
import sys
import time
import traceback
from collections.abc import Callable
from dataclasses import dataclass, field

import corvela

PACKAGE_DIR = os.path.dirname(corvela.__file__) + os.sep
TOOL = sys.monitoring.COVERAGE_ID

INTERESTING = (b"\x00", b"\xff", b"\x7f", b"\x80", b"\x7e", b"\xfe", b"\x00\x00", b"\xff\xff", b"\x00\x00\x00\x00",
               b"\xff\xff\xff\xff", b"\x7f\xff\xff\xff\xff\xff\xff\xff", b"\xed\xa0\x80", b"\xc0\xaf", b"\xf4\x90\x80\x80")
NUMBERS = (b"0", b"-1", b"1", b"65535", b"4294967296", b"18446744073709551616", b"1e999", b"-0", b"1.5", b"9" * 40)


class Fault(Exception):
    """A fault a target saw without an exception of its own (a 500 answer with the
    traceback the service logged); `place` is where the service failed."""

    def __init__(self, place: str, message: str):
        super().__init__(message)
        self.place = place


class Hang(BaseException):
    """Raised in the target by the timer; a BaseException, so that the target's own
    `except Exception` cannot swallow it."""


@dataclass
class Target:
    name: str
    # Runs one input; returns normally for every documented outcome, raises for a fault.
    run: Callable[[bytes], None]
    max_len: int = 4096
    tokens: tuple[bytes, ...] = ()
    # Per-input time limit.
    limit_s: float = 2.0


@dataclass
class Finding:
    kind: str
    summary: str
    detail: str
    data: bytes


@dataclass
class Report:
    target: str
    executions: int = 0
    seconds: float = 0.0
    corpus: int = 0
    lines: int = 0
    findings: list[Finding] = field(default_factory=list)


class Coverage:
    """Lines of the corvela package seen so far. Each line reports itself once and is
    then switched off, so a line already seen costs nothing on later inputs."""

    def __init__(self):
        self.seen: set[tuple[str, int]] = set()
        self.fresh = 0

    def __enter__(self):
        monitoring = sys.monitoring
        monitoring.use_tool_id(TOOL, "corvela-fuzz")
        monitoring.register_callback(TOOL, monitoring.events.LINE, self._line)
        monitoring.set_events(TOOL, monitoring.events.LINE)
        return self

    def __exit__(self, *exc):
        monitoring = sys.monitoring
        monitoring.set_events(TOOL, 0)
        monitoring.register_callback(TOOL, monitoring.events.LINE, None)
        monitoring.free_tool_id(TOOL)

    def _line(self, code, line):
        if code.co_filename.startswith(PACKAGE_DIR):
            self.seen.add((code.co_filename, line))
            self.fresh += 1
        return sys.monitoring.DISABLE

    def take_fresh(self) -> int:
        fresh, self.fresh = self.fresh, 0
        return fresh


class Mutator:
    def __init__(self, rng: random.Random, tokens: tuple[bytes, ...], max_len: int):
        self.rng, self.tokens, self.max_len = rng, tokens, max_len

    def mutate(self, data: bytes, other: bytes) -> bytes:
        out = bytearray(data)
        for _ in range(1 + int(self.rng.expovariate(1.0))):
            self._once(out, other)
        return bytes(out[:self.max_len])

    def _once(self, out: bytearray, other: bytes) -> None:
        rng = self.rng
        at = rng.randrange(len(out) + 1)
        choice = rng.randrange(10)
        if choice == 0 and out:
            i = rng.randrange(len(out))
            out[i] ^= 1 << rng.randrange(8)
        elif choice == 1 and out:
            out[rng.randrange(len(out))] = rng.randrange(256)
        elif choice == 2:
            out[at:at] = bytes(rng.randrange(256) for _ in range(rng.randint(1, 8)))
        elif choice == 3 and out:
            end = min(len(out), at + rng.randint(1, 32))
            del out[at:end]
        elif choice == 4 and out:
            start = rng.randrange(len(out))
            piece = out[start:start + rng.randint(1, 64)]
            out[at:at] = piece * rng.randint(1, 4)
        elif choice == 5 and other:
            start = rng.randrange(len(other))
            out[at:at] = other[start:start + rng.randint(1, 128)]
        elif choice == 6 and self.tokens:
            out[at:at] = rng.choice(self.tokens)
        elif choice == 7 and out:
            value = rng.choice(INTERESTING)
            out[at:at + len(value)] = value
        elif choice == 8:
            self._number(out)
        elif out:
            del out[rng.randrange(len(out)):]

    def _number(self, out: bytearray) -> None:
        """Swaps a run of digits for an interesting number."""
        digits = [i for i, b in enumerate(out) if 0x30 <= b <= 0x39]
        if not digits:
            out[len(out):] = self.rng.choice(NUMBERS)
            return
        start = end = self.rng.choice(digits)
        while start > 0 and 0x30 <= out[start - 1] <= 0x39:
            start -= 1
        while end < len(out) and 0x30 <= out[end] <= 0x39:
            end += 1
        out[start:end] = self.rng.choice(NUMBERS)


def _where(error: BaseException) -> str:
    """The innermost corvela frame of a traceback (else the innermost frame)."""
    if isinstance(error, Fault):
        return error.place
    frames = traceback.extract_tb(error.__traceback__)
    ours = [f for f in frames if f.filename.startswith(PACKAGE_DIR)] or frames
    if not ours:
        return "?"
    frame = ours[-1]
    return f"{os.path.relpath(frame.filename, os.path.dirname(PACKAGE_DIR))}:{frame.lineno}"


def place_in(trace: str) -> str:
    """The innermost corvela frame named in a logged traceback."""
    ours = [(path, line) for path, line in re.findall(r'File "([^"]+)", line (\d+)', trace)
            if path.startswith(PACKAGE_DIR)]
    if not ours:
        return "?"
    path, line = ours[-1]
    return f"{os.path.relpath(path, os.path.dirname(PACKAGE_DIR))}:{line}"


def _alarm(signum, frame):
    raise Hang()


def execute(target: Target, data: bytes) -> Finding | None:
    """One run of one input under the time limit."""
    previous = signal.signal(signal.SIGALRM, _alarm)
    signal.setitimer(signal.ITIMER_REAL, target.limit_s)
    try:
        target.run(data)
        return None
    except Hang as e:
        return Finding("hang", f"hang (over {target.limit_s:g} s) at {_where(e)}", traceback.format_exc(), data)
    except Exception as e:
        summary = f"{type(e).__name__} at {_where(e)}: {str(e)[:200]}"
        return Finding("crash", summary, traceback.format_exc(), data)
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)


def fuzz(target: Target, seeds: list[bytes], seconds: float, rng: random.Random,
         corpus_dir: str | None = None, findings_dir: str | None = None, max_runs: int | None = None) -> Report:
    report = Report(target.name)
    places: set[str] = set()

    def record(finding: Finding | None) -> None:
        if finding is None:
            return
        place = finding.summary.split(": ", 1)[0]
        if place in places:
            return
        places.add(place)
        report.findings.append(finding)
        if findings_dir:
            os.makedirs(findings_dir, exist_ok=True)
            name = f"{target.name}-{finding.kind}-{hashlib.sha1(finding.data).hexdigest()[:12]}"
            with open(os.path.join(findings_dir, name), "wb") as f:
                f.write(finding.data)

    def keep(data: bytes) -> None:
        corpus.append(data)
        if corpus_dir:
            os.makedirs(corpus_dir, exist_ok=True)
            with open(os.path.join(corpus_dir, hashlib.sha1(data).hexdigest()), "wb") as f:
                f.write(data)

    mutator = Mutator(rng, target.tokens, target.max_len)
    corpus: list[bytes] = []
    started = time.monotonic()
    with Coverage() as coverage:
        for seed in seeds or [b""]:
            record(execute(target, seed[:target.max_len]))
            report.executions += 1
            coverage.take_fresh()
            corpus.append(seed[:target.max_len])
        deadline = started + seconds
        while time.monotonic() < deadline and (max_runs is None or report.executions < max_runs):
            # Newer entries reached something new most recently: favour them a little.
            parent = corpus[min(len(corpus) - 1, int(len(corpus) * rng.random() ** 0.7))]
            data = mutator.mutate(parent, rng.choice(corpus))
            record(execute(target, data))
            report.executions += 1
            if coverage.take_fresh():
                keep(data)
        report.lines = len(coverage.seen)
    report.seconds = time.monotonic() - started
    report.corpus = len(corpus)
    return report


def replay(target: Target, inputs: list[bytes]) -> list[Finding]:
    return [f for f in (execute(target, data) for data in inputs) if f is not None]
