"""One voice socket's conversation, apart from the socket: control messages and
audio in, state, transcripts, choices, replies and errors out. Turns are answered
one after another on the session's own thread, so the socket keeps reading (and
can take a "cancel") while a turn is being heard or thought about."""

import queue
import threading
from collections.abc import Callable
from dataclasses import dataclass

from corvela.lib.failure import Failure
from corvela.lib.voice import messages, programs
from corvela.lib.voice.agent import Reply

DEFAULT_RATE = 16000
MAX_TURN_S = 60.0


@dataclass
class _Job:
    kind: str  # "spoken", "say" or "choice"
    generation: int
    stop: threading.Event
    text: str = ""
    pcm: bytes = b""
    rate: int = DEFAULT_RATE


class Session:
    def __init__(self, send: Callable[[dict], object], hearing, think: Callable[[str, str], Reply],
                 debug: Callable[[dict], None], allowed: Callable[[], bool], reject: Callable[[], None],
                 fail: Callable[[BaseException], None], max_turn_s: float = MAX_TURN_S):
        """`think(kind, text)` answers a "say", a spoken turn or a "choice"; `allowed`
        says whether the device may still talk (its token not revoked); `reject` and
        `fail` end the socket when it may not, or when something broke."""
        self._send, self._hearing, self._think = send, hearing, think
        self._debug, self._allowed, self._reject, self._fail = debug, allowed, reject, fail
        self._max_turn_s = max_turn_s
        self._lock = threading.Lock()
        self._rate = DEFAULT_RATE
        self._audio = bytearray()
        self._overflowed = False
        self._generation = 0
        self._stop = threading.Event()
        self._jobs: queue.SimpleQueue[_Job | None] = queue.SimpleQueue()
        self._worker = threading.Thread(target=self._work, name="voice-session", daemon=True)
        self._worker.start()

    # Messages in, on the socket's thread.

    def text(self, raw: str) -> None:
        control = messages.parse(raw)
        if isinstance(control, Failure):
            self._send(messages.error(control.detail))
        elif control is None:
            return
        elif control.kind == messages.START:
            self._start(control.sample_rate)
        elif control.kind == messages.END_OF_TURN:
            self._end_of_turn()
        elif control.kind == messages.CANCEL:
            self.cancel()
        elif control.kind in (messages.SAY, messages.CHOICE):
            self._enqueue(control.kind, text=control.text)
        elif control.kind == messages.DEBUG:
            self._debug(control.entry)

    def audio(self, data: bytes) -> None:
        with self._lock:
            if self._overflowed:
                return
            self._audio += data
            if len(self._audio) < self._max_turn_s * self._rate * 2:
                return
            # A turn that never ends (a stuck detector, a noisy room) is ended here;
            # the rest of it is dropped until the board ends it too.
            self._overflowed = True
            pcm, self._audio = bytes(self._audio), bytearray()
            self._jobs.put(_Job("spoken", self._generation, self._stop, pcm=pcm, rate=self._rate))

    def cancel(self) -> None:
        """Drops the turn in progress: its audio, and any answer still to come."""
        with self._lock:
            self._generation += 1
            self._audio = bytearray()
            self._overflowed = False
            self._stop.set()
            self._stop = threading.Event()

    def close(self) -> None:
        self.cancel()
        self._jobs.put(None)

    def _start(self, rate: int | None) -> None:
        if rate is None:
            return
        with self._lock:
            if rate != self._rate:
                # Audio at two rates cannot be one turn.
                self._audio = bytearray()
            self._rate = rate

    def _end_of_turn(self) -> None:
        with self._lock:
            if self._overflowed:
                self._overflowed = False
                return
            pcm, self._audio = bytes(self._audio), bytearray()
        self._enqueue("spoken", pcm=pcm)

    def _enqueue(self, kind: str, text: str = "", pcm: bytes = b"") -> None:
        with self._lock:
            self._jobs.put(_Job(kind, self._generation, self._stop, text=text, pcm=pcm, rate=self._rate))

    # Turns, on the session's thread.

    def _current(self, job: _Job) -> bool:
        with self._lock:
            return job.generation == self._generation

    def _emit(self, job: _Job, message: dict) -> bool:
        if not self._current(job):
            return False
        self._send(message)
        return True

    def _work(self) -> None:
        while (job := self._jobs.get()) is not None:
            if not self._current(job):
                continue
            try:
                if not self._allowed():
                    self._reject()
                    return
                if job.kind == "spoken":
                    self._hear(job)
                else:
                    self._answer(job, job.kind, job.text)
            except programs.Stopped:
                continue
            except (programs.Missing, programs.Failed) as e:
                if self._emit(job, messages.error(str(e))):
                    self._send(messages.state(messages.LISTENING))
            except Exception as e:
                self._fail(e)
                return

    def _hear(self, job: _Job) -> None:
        if job.pcm and self._hearing.cold():
            if not self._emit(job, messages.state(messages.WARMING_UP)):
                return
            self._hearing.warm_up()
        if not self._emit(job, messages.state(messages.TRANSCRIBING)):
            return
        text = self._hearing.command(job.pcm, job.rate, job.stop) if job.pcm else ""
        if not self._emit(job, messages.transcript(text, len(job.pcm))):
            return
        if text:
            self._answer(job, "spoken", text)
        else:
            self._emit(job, messages.state(messages.LISTENING))

    def _answer(self, job: _Job, kind: str, text: str) -> None:
        if not self._emit(job, messages.state(messages.THINKING)):
            return
        answer = self._think(kind, text)
        if answer.options and not self._emit(job, messages.choices(answer.options)):
            return
        if self._emit(job, messages.reply(answer.text)):
            self._send(messages.state(messages.LISTENING))
