"""One agent process of a run. It starts in a process group of its own, so that
ending the run ends everything the agent started (its shells, its test runs);
its output goes to the run's log while it runs — as it is, or read from an event
stream into lines a person can follow, with the raw events kept beside the log."""

import dataclasses
import os
import signal
import threading

from corvela.lib import proc
from corvela.lib.agents import stream

CHUNK = 64 * 1024
TERMINATE_GRACE_S = 5.0
# How long the output may stay open after the agent exited, held by something it left running.
DRAIN_S = 5.0


@dataclasses.dataclass
class Start:
    argv: list[str]
    cwd: str
    env: dict[str, str]
    # The prompt as a file on standard input; None: the null device.
    stdin_path: str | None
    # Reads the agent's event stream; None: the output is logged as it is.
    reading: stream.Reading | None = None
    # Written nowhere, whatever the agent prints.
    secret: str = ""


class AgentProcess:
    def __init__(self, start: Start, log, raw_path: str):
        self.start = start
        self.log = log
        self.raw_path = raw_path
        self.child: proc.Process | None = None
        self._pump: threading.Thread | None = None

    def begin(self) -> str | None:
        """Starts the agent; why not, when it cannot be started."""
        start = self.start
        reading = start.reading is not None
        child = proc.start(start.argv, env=start.env, cwd=start.cwd, stdout=None if reading else self.log,
                           stderr=self.log, stdin_path=start.stdin_path, for_user=True, own_group=True)
        if isinstance(child, str):
            return f"could not start {start.argv[0]}: {child}"
        self.child = child
        if reading:
            self._pump = threading.Thread(target=self._read, name="agent-output", daemon=True)
            self._pump.start()
        return None

    def _write(self, lines: list[str]) -> None:
        if lines:
            text = "".join(line + "\n" for line in lines)
            if self.start.secret:
                text = text.replace(self.start.secret, "[token]")
            self.log.write(text.encode("utf-8", "replace"))

    def _read(self) -> None:
        reading = self.start.reading
        lines = stream.Lines()
        secret = self.start.secret.encode()
        with open(self.raw_path, "ab", buffering=0) as raw:
            def keep(line) -> None:
                if isinstance(line, bytes):
                    raw.write((line.replace(secret, b"[token]") if secret else line) + b"\n")

            def read(line, how) -> None:
                keep(line)
                try:
                    self._write(how(line))
                except Exception as e:  # one odd event must not stop the agent's output being read
                    self._write([f"[stream] an event could not be read ({type(e).__name__}: {e}); it is kept in "
                                 f"{os.path.basename(self.raw_path)}"])

            out = self.child.stdout
            while chunk := out.read1(CHUNK):
                for line in lines.feed(chunk):
                    read(line, reading.line)
            tail = lines.end()
            if tail is not None:
                read(tail, reading.cut_off)

    def poll(self) -> int | None:
        return self.child.poll()

    def stop(self) -> None:
        """Ends the agent's whole group: asked first, then killed."""
        proc.end_group(self.child, TERMINATE_GRACE_S)

    def finish(self) -> None:
        """Once the agent exited: its output read to the end, and whatever it left
        running in its group ended — a run leaves nothing of its agent behind."""
        if self._pump is not None:
            self._pump.join(DRAIN_S)
        proc.signal_group(self.child.pid, signal.SIGKILL)
        if self._pump is not None:
            self._pump.join(DRAIN_S)
            if not self._pump.is_alive():
                self.child.stdout.close()
