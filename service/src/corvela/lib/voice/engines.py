"""Which programs serve local speech on this machine, as Settings and setup name
them: the engine, its program, where that was found, its version when the program
can say it (asked once per installed binary), and whether it can serve now."""

import os
import re
import shutil

from corvela.lib.agents.programs import programs as installed
from corvela.lib.voice import recognizer, synthesizer

RECOGNITION_ENGINE = "pocketsphinx"
SYNTHESIS_ENGINE = "espeak-ng"
# "eSpeak NG text-to-speech: 1.51  Data at: …"
_ESPEAK_VERSION = re.compile(r"text-to-speech:\s*(\S+)")


def _where(program: str) -> str | None:
    # Looked up as the recogniser and the synthesiser look it up when they run it.
    return shutil.which(program, path=os.environ.get("PATH"))


def _engine(name: str, program: str, missing: str | None, version: str | None) -> dict:
    return {"engine": name, "program": program, "path": _where(program), "version": version,
            "found": missing is None}


def recognition() -> dict:
    """pocketsphinx_continuous has no option that prints its version."""
    return _engine(RECOGNITION_ENGINE, recognizer.PROGRAM, recognizer.local_missing(), None)


def synthesis() -> dict:
    path = _where(synthesizer.PROGRAM)
    said = _ESPEAK_VERSION.search(installed.says(path, "--version")) if path else None
    return _engine(SYNTHESIS_ENGINE, synthesizer.PROGRAM, synthesizer.missing(), said.group(1) if said else None)


def report() -> dict:
    return {"recognition": recognition(), "synthesis": synthesis()}


def describe(engine: dict) -> str:
    """"espeak-ng 1.51 (/usr/bin/espeak-ng)": the engine, and the program that runs it."""
    named = f"{engine['engine']} {engine['version']}" if engine["version"] else engine["engine"]
    return f"{named} ({engine['path'] or engine['program']})"
