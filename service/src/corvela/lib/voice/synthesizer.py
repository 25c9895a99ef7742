"""Text to speech with espeak-ng: a WAV file of the text, in the espeak-ng voice
nearest to the chosen one (accent, female or male, and pace)."""

import os
import shutil
import tempfile

from corvela.lib.voice import programs

PROGRAM = "espeak-ng"
MISSING = ("speech synthesis is not installed on the machine running corvela — install the Debian package "
           "espeak-ng (scripts/setup does)")
MAX_CHARS = 5000
TIMEOUT_S = 60.0

# (espeak-ng voice and variant, words per minute) for each voice the settings offer.
VOICES = {
    "en_US-amy-low": ("en-us+f3", 185),
    "en_US-amy-medium": ("en-us+f3", 175),
    "en_US-lessac-medium": ("en-us+f4", 175),
    "en_GB-alan-medium": ("en-gb+m3", 170),
    "en_US-ryan-high": ("en-us+m3", 160),
}
DEFAULT_VOICE = "en_US-lessac-medium"


def missing() -> str | None:
    return MISSING if shutil.which(PROGRAM, path=os.environ.get("PATH")) is None else None


def voice_for(choice: str) -> tuple[str, int]:
    return VOICES.get(choice, VOICES[DEFAULT_VOICE])


def plain(text: str) -> str:
    """The text with nothing espeak-ng would read as phonemes: it takes "[[…]]" as
    phoneme input even without markup turned on (and a long one crashes it)."""
    return text.replace("[[", "[ [").replace("]]", "] ]")


def speak(text: str, choice: str = DEFAULT_VOICE) -> bytes:
    """The WAV bytes of `text`. The text goes in a file, never on the command line,
    so that nothing in it can be read as an option, and markup is off (no -m), so
    no SSML in it is obeyed."""
    text = plain(text)
    voice, pace = voice_for(choice)
    with tempfile.TemporaryDirectory(prefix="corvela-tts-") as tmp:
        source, out = os.path.join(tmp, "text.txt"), os.path.join(tmp, "speech.wav")
        with open(source, "w", encoding="utf-8") as f:
            f.write(text)
        programs.run([PROGRAM, "-v", voice, "-s", str(pace), "-f", source, "-w", out], TIMEOUT_S, missing=MISSING)
        with open(out, "rb") as f:
            return f.read()
