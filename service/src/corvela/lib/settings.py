"""The service-wide settings: one JSON object in the data directory, written
atomically. Known fields are validated; fields this version does not know are
kept as they are, so a newer board can store its own."""

import ipaddress
import json
import os
import sys
import threading

from corvela.lib import clock, config, files, network, payload
from corvela.lib.failure import TOO_LARGE, Failure, invalid

DEFAULTS = {
    "working_dir": "~/code",
    "stt_engine": "whisper",
    "whisper_model": "small",
    "tts_engine": "browser",
    "piper_voice": "en_US-lessac-medium",
    "vad_engine": "energy",
    "vad_mode": "aggressive",
    "silero_threshold": "0.5",
    "voice_wake_lock": "on",
    "agent_permissions": "edits_and_shell",
    # An IPv4 address of this machine the API also listens on, for phones; empty: loopback only.
    "lan_address": "",
}
CHOICES = {
    "stt_engine": ("whisper", "openai"),
    "whisper_model": ("tiny", "base", "small", "medium", "large-v3"),
    "tts_engine": ("browser", "local"),
    "piper_voice": ("en_US-amy-low", "en_US-amy-medium", "en_US-lessac-medium", "en_GB-alan-medium",
                    "en_US-ryan-high"),
    "vad_engine": ("energy", "webrtc", "silero"),
    "vad_mode": ("quality", "low-bitrate", "aggressive", "very-aggressive"),
    "silero_threshold": ("0.3", "0.5", "0.7", "0.9"),
    "voice_wake_lock": ("on", "off"),
    # What Claude Code and Codex may do unasked in a ticket's worktree (a throwaway branch).
    "agent_permissions": ("edits_and_shell", "edits_only"),
}
MAX_PATH = 4096
# Fields this version does not know are kept for the board, within a bound.
MAX_SIZE = 64 * 1024
_lock = threading.Lock()


def load() -> dict:
    """The stored settings over the defaults. A file that cannot be read back as
    settings is set aside beside itself, not lost, and the defaults serve until the
    next save: the setup and preflight pages depend on this answering."""
    with _lock:
        try:
            with open(config.SETTINGS_PATH, "rb") as f:
                raw = f.read()
        except FileNotFoundError:
            return dict(DEFAULTS)
        except OSError as e:
            print(f"settings: cannot read {config.SETTINGS_PATH} ({e.strerror}) — using the defaults",
                  file=sys.stderr, flush=True)
            return dict(DEFAULTS)
        stored = payload.parse(raw)
        checked = stored if isinstance(stored, Failure) else check(stored)
        if not isinstance(checked, Failure):
            return checked
        aside = f"{config.SETTINGS_PATH}.bad-{clock.stamp().replace(':', '')}"
        try:
            os.replace(config.SETTINGS_PATH, aside)
        except OSError:
            aside = config.SETTINGS_PATH
        print(f"settings: {config.SETTINGS_PATH} is not usable ({checked.detail}) — using the defaults; "
              f"the file is kept as {aside}", file=sys.stderr, flush=True)
        return dict(DEFAULTS)


def working_dir(settings: dict | None = None) -> str:
    """The working directory with ~ expanded, as an absolute path."""
    raw = (settings or load()).get("working_dir") or DEFAULTS["working_dir"]
    return os.path.abspath(os.path.expanduser(raw))


def check(candidate) -> dict | Failure:
    if not isinstance(candidate, dict):
        return invalid("settings must be a JSON object")
    problem = payload.check(candidate)
    if problem:
        return problem
    merged = DEFAULTS | candidate
    for key, allowed in CHOICES.items():
        if merged[key] not in allowed:
            return invalid(f"{key} must be one of {', '.join(allowed)}, got {merged[key]!r}")
    lan = merged["lan_address"]
    if not isinstance(lan, str) or (lan and not _ipv4(lan)):
        return invalid(f"lan_address must be an IPv4 address of this machine, such as 192.168.1.20, or empty, "
                       f"got {lan!r}")
    path = merged["working_dir"]
    if not isinstance(path, str) or not path.strip() or len(path) > MAX_PATH or "\x00" in path:
        return invalid("working_dir must be the path of a directory, such as ~/code")
    merged["working_dir"] = path.strip()
    if len(_encode(merged)) > MAX_SIZE:
        return Failure(TOO_LARGE, f"settings take at most {MAX_SIZE} bytes as JSON")
    return merged


def _encode(settings: dict) -> bytes:
    return json.dumps(settings, indent=2).encode("utf-8")


def _ipv4(text: str) -> bool:
    try:
        ipaddress.IPv4Address(text)
    except ValueError:
        return False
    return True


def save(candidate) -> dict | Failure:
    checked = check(candidate)
    if isinstance(checked, Failure):
        return checked
    # Only a new address must be this machine's: one that stopped being (a new lease
    # on the network) must not stand in the way of saving anything else.
    if checked["lan_address"] != load()["lan_address"]:
        problem = network.check_address(checked["lan_address"])
        if problem:
            return invalid(problem)
    with _lock:
        files.write_atomic(config.SETTINGS_PATH, _encode(checked))
    return checked
