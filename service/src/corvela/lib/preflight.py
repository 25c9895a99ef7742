"""Checks of the machine the worker runs tickets on. Local checks are quick; the
network checks ask git and gh, which have to reach remote hosts."""

import os
import shutil
import sys
from concurrent.futures import ThreadPoolExecutor

from corvela.lib import config, proc, repos, settings
from corvela.lib.agents import catalog
from corvela.lib.voice import engines, recognizer, synthesizer

GIB = 1024**3
REMOTE_TIMEOUT_S = 20.0


def check(id_: str, title: str, state: str, kind: str, detail: str, children: list | None = None,
          approximate: bool = False) -> dict:
    return {"id": id_, "title": title, "state": state, "kind": kind, "detail": detail,
            "approximate": approximate, "children": children or []}


def _worst(children: list[dict]) -> str:
    states = {c["state"] for c in children}
    return "fail" if "fail" in states else "warn" if "warn" in states else "ok"


def _git() -> dict:
    out = proc.run(["git", "--version"], timeout=15)
    if out.ok:
        return check("git", "git", "ok", "must", out.output)
    return check("git", "git", "fail", "must", f"{out.output or 'git failed'} — install git; every run works in a git worktree")


def _gh() -> dict:
    out = proc.run(["gh", "--version"], timeout=15)
    if out.ok:
        return check("gh", "GitHub CLI (gh)", "ok", "should", out.output.splitlines()[0])
    return check("gh", "GitHub CLI (gh)", "fail", "should",
                 "gh is not installed or not on PATH — without it agents cannot open pull requests")


def _working_dir(path: str, raw: str, found: list[str]) -> dict:
    if not os.path.exists(path):
        return check("working_dir", "Working directory", "fail", "must",
                     f"{raw} does not exist — create it or choose the directory that holds your repositories")
    if not os.path.isdir(path):
        return check("working_dir", "Working directory", "fail", "must", f"{raw} is a file, not a directory")
    if not os.access(path, os.R_OK | os.X_OK):
        return check("working_dir", "Working directory", "fail", "must", f"{path} cannot be read by this user")
    children = [check(f"repo:{os.path.basename(r)}", os.path.basename(r), "ok", "should", r) for r in found]
    if not found:
        return check("working_dir", "Working directory", "warn", "must",
                     f"{path} holds no git repositories directly under it", children)
    noun = "repository" if len(found) == 1 else "repositories"
    return check("working_dir", "Working directory", "ok", "must", f"{path} holds {len(found)} git {noun}", children)


def _disk() -> dict:
    try:
        free = shutil.disk_usage(config.DATA_DIR).free
    except OSError as e:
        return check("disk", "Disk space", "warn", "should", f"could not measure free space: {e.strerror}")
    text = f"{free / GIB:.1f} GiB free where corvela keeps worktrees and logs ({config.DATA_DIR})"
    state = "ok" if free >= 5 * GIB else "warn" if free >= GIB else "fail"
    advice = "" if state == "ok" else " — worktrees need room; free some space"
    return check("disk", "Disk space", state, "should", text + advice)


def _python() -> dict:
    version = ".".join(map(str, sys.version_info[:3]))
    ok = sys.version_info >= (3, 12)
    return check("python", "Python", "ok" if ok else "fail", "must",
                 f"Python {version} at {sys.executable}" + ("" if ok else " — corvela needs 3.12 or newer"))


def _agent_found(agent: catalog.Agent) -> dict:
    version = catalog.version(agent)
    if agent.kind == catalog.KIND_COMMAND:
        detail = f"{' '.join(agent.argv)} — {agent.argv[0]} at {agent.program}"
    else:
        detail = f"{agent.name} {version + ' ' if version else ''}at {agent.program}"
    return check(f"agent:{agent.name}", agent.label, "ok", "should", detail)


def _agents() -> dict:
    """Every agent found, what was asked for and not found, and the agents file's problems."""
    offered = [a for a in catalog.available() if a.kind != catalog.KIND_DEMO]
    names = {a.name for a in offered}
    file = catalog.agents_file()
    path = catalog.agents_file_path()
    children = [_agent_found(a) for a in offered]
    for defined in file.agents:
        if defined.name not in names:
            children.append(check(f"agent:{defined.name}", defined.label, "warn", "should",
                                  f"{defined.command[0]} (from {path}) is not found on PATH, so it is not offered"))
    argv = catalog.environment_argv()
    if config.AGENT_COMMAND and catalog.COMMAND not in names:
        what = f"{argv[0]} (from CORVELA_AGENT_COMMAND) is not found on PATH" if argv else \
            "CORVELA_AGENT_COMMAND cannot be split into words (an unclosed quote?)"
        children.append(check(f"agent:{catalog.COMMAND}", "Command", "warn", "should", what + ", so it is not offered"))
    for n, problem in enumerate(file.problems):
        children.append(check(f"agents_file:{n}", "Agents file", "fail", "should", problem))
    how = (f"install Claude Code (npm install -g @anthropic-ai/claude-code) or Codex (npm install -g @openai/codex) "
           f"and sign in, or define a command in {path}")
    if file.problems:
        state, detail = "fail", f"{path} has mistakes, so some agents may be missing — fix the lines below"
    elif not offered:
        state, detail = "warn", f"only the demo agent (simulated runs) is available — {how}"
    else:
        state = "ok"
        detail = f"new tickets run with {offered[0].label}" + (f"; {len(offered)} agents found" if len(offered) > 1 else "")
    return check("agent", "Coding agent", state, "should", detail, children)


def _speech_recognition(stored: dict) -> dict:
    if stored["stt_engine"] == "openai":
        title = "Speech recognition — OpenAI API"
        if os.environ.get(recognizer.OPENAI_KEY, "").strip():
            return check("stt", title, "ok", "optional",
                         f"the OpenAI API transcribes speech with {recognizer.OPENAI_KEY} — what you say is uploaded")
        return check("stt", title, "warn", "optional", recognizer.OPENAI_NO_KEY)
    engine = engines.recognition()
    title = f"Speech recognition — {engine['engine']}"
    problem = recognizer.local_missing()
    if problem:
        return check("stt", title, "warn", "optional", problem)
    return check("stt", title, "ok", "optional",
                 f"{engines.describe(engine)} with its US English model recognises speech on this machine; it is "
                 f"Settings' local recognition whichever Whisper model is chosen (now {stored['whisper_model']})")


def _speech_synthesis(stored: dict) -> dict:
    engine = engines.synthesis()
    title = f"Speech synthesis — {engine['engine']}"
    problem = synthesizer.missing()
    if problem:
        return check("tts", title, "warn", "optional", problem)
    voice, pace = synthesizer.voice_for(stored["piper_voice"])
    return check("tts", title, "ok", "optional",
                 f"{engines.describe(engine)} speaks replies for Local TTS; {stored['piper_voice']} is its {voice} "
                 f"voice at {pace} words a minute")


def local() -> dict:
    stored = settings.load()
    path = settings.working_dir(stored)
    found = repos.list_repos(path)
    checks = [_git(), _working_dir(path, stored["working_dir"], found), _python(), _agents(), _gh(), _disk(),
              _speech_recognition(stored), _speech_synthesis(stored)]
    return {"checks": checks, "working_dir": path, "working_dir_input": stored["working_dir"], "repos": found}


def blockers(checks: list[dict]) -> list[dict]:
    return [c for c in checks if c["kind"] == "must" and c["state"] == "fail"]


def _gh_auth() -> dict:
    out = proc.run(["gh", "auth", "status"], timeout=REMOTE_TIMEOUT_S)
    if out.code is None:
        return check("gh_auth", "Signed in to GitHub (gh)", "fail", "should", out.output)
    if out.ok:
        return check("gh_auth", "Signed in to GitHub (gh)", "ok", "should", proc.last_line(out.output) or "signed in")
    return check("gh_auth", "Signed in to GitHub (gh)", "fail", "should",
                 "gh is not signed in — run gh auth login on this machine")


def _remote(repo: str) -> dict:
    name = os.path.basename(repo)
    remotes = proc.run(["git", "-C", repo, "remote"], timeout=15)
    if not remotes.ok or not remotes.output:
        return check(f"remote:{name}", name, "warn", "should", "no remote configured — nothing to push to")
    remote = "origin" if "origin" in remotes.output.split() else remotes.output.split()[0]
    out = proc.run(["git", "-C", repo, "ls-remote", "--heads", remote], timeout=REMOTE_TIMEOUT_S)
    if out.ok:
        return check(f"remote:{name}", name, "ok", "should", f"git reached {remote}")
    if out.code is None:
        return check(f"remote:{name}", name, "warn", "should", f"{remote}: {out.output}", approximate=True)
    return check(f"remote:{name}", name, "fail", "should",
                 f"git could not reach {remote}: {proc.last_line(out.output)}")


def network() -> dict:
    found = repos.list_repos(settings.working_dir())
    with ThreadPoolExecutor(max_workers=8) as pool:
        gh = pool.submit(_gh_auth)
        remotes = list(pool.map(_remote, found))
    if found:
        reach = check("remotes", "git can reach your remotes", _worst(remotes), "should",
                      f"asked the remotes of {len(found)} repositor{'y' if len(found) == 1 else 'ies'}", remotes,
                      approximate=any(r["approximate"] for r in remotes))
    else:
        reach = check("remotes", "git can reach your remotes", "warn", "should",
                      "no repositories found under the working directory to ask")
    return {"checks": [gh.result(), reach]}
