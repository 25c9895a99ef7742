"""How a turn's audio becomes text: brought to 16 kHz, silence answered with
nothing, then the engine the settings choose. Locally, a spoken turn is heard
against the grammar of the agent's commands first (the open English model mishears
short commands badly), and by the open model when the grammar finds nothing or the
command goes on in free words; dictation uses the open model alone."""

import threading
from collections.abc import Callable

from corvela.lib.voice import grammar, intents, recognizer, wav
from corvela.lib.voice.programs import Missing

SILENCE_RMS = 0.001  # about -60 dBFS: a muted or dead microphone, not a quiet voice
OPENAI = "openai"


class Hearing:
    def __init__(self, local: recognizer.Pocketsphinx, engine: Callable[[], str],
                 slots: Callable[[], dict[str, list[str]]],
                 hosted: Callable[[bytes, int], str] = recognizer.openai_transcribe,
                 missing: Callable[[], str | None] = recognizer.local_missing):
        self.local, self._engine, self._slots, self._hosted, self._missing = local, engine, slots, hosted, missing

    def cold(self) -> bool:
        """Whether the next turn waits for the local recogniser to load."""
        return self._engine() != OPENAI and not self.local.warm

    def warm_up(self) -> None:
        if self._engine() != OPENAI:
            self._check()
            self.local.pronunciations()

    def _check(self) -> None:
        problem = self._missing()
        if problem:
            raise Missing(problem)

    def _prepare(self, pcm: bytes, rate: int) -> bytes | None:
        pcm = wav.resample(pcm, rate, recognizer.RATE)
        return None if wav.rms(pcm) < SILENCE_RMS else pcm

    def command(self, pcm: bytes, rate: int, stop: threading.Event | None = None) -> str:
        """The text of a spoken turn."""
        pcm = self._prepare(pcm, rate)
        if pcm is None:
            return ""
        if self._engine() == OPENAI:
            return self._hosted(pcm, recognizer.RATE)
        self._check()
        commands = grammar.build(intents.TEMPLATES, self._slots(), self.local.pronunciations())
        heard = self.local.recognize(pcm, commands, stop) if commands else ""
        if not heard:
            return self.local.recognize(pcm, None, stop)
        intent = intents.parse(heard)
        if not intents.needs_dictation(intent):
            return heard
        free = self.local.recognize(pcm, None, stop)
        # The grammar knows which command it was; the open model hears the rest.
        return free if intents.parse(free).kind == intent.kind else f"{heard} {free}".strip()

    def dictation(self, pcm: bytes, rate: int, stop: threading.Event | None = None) -> str:
        pcm = self._prepare(pcm, rate)
        if pcm is None:
            return ""
        if self._engine() == OPENAI:
            return self._hosted(pcm, recognizer.RATE)
        self._check()
        return self.local.recognize(pcm, None, stop)
