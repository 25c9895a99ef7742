"""The worker: takes "ready" tickets one at a time, oldest first, and runs each
with its agent inside the ticket's git worktree, streaming the agent's output to
the run's log file. A run ends in review after a clean exit and blocked otherwise."""

import json
import os
import signal
import sys
import threading
import time
import uuid

from corvela.lib import branches, clock, config, db, files, git, payload, proc, settings
from corvela.lib.agents import catalog, claude, codex
from corvela.lib.agents.catalog import Agent
from corvela.lib.runs import access, lifecycle, logs, prompts
from corvela.lib.runs import store as runs
from corvela.services import delivery, lineage
from corvela.services.agent_process import AgentProcess, Start
from corvela.services.review_watch import ReviewWatch

ARCHIVE_EVERY_S = 3600.0
WATCH_S = 0.25
RESUMABLE = (catalog.KIND_CLAUDE, catalog.KIND_CODEX)


class Run:
    """What one run is about, gathered before its agent starts."""

    def __init__(self, ticket, agent: Agent | None, kind: str, model: str, effort: str):
        self.ticket, self.agent, self.kind, self.model, self.effort = ticket, agent, kind, model, effort
        self.id = 0
        self.cwd = ""
        # Whether the run works in a git worktree (the demo agent may run without one).
        self.worktree = False
        self.branch = ticket["branch"] or ""
        self.log = None
        self.resume: str | None = None
        self.comments: list = []

    def note(self, text: str) -> None:
        self.log.write(f"corvela: {text}\n".encode())


def choose_model(agent: Agent, params: dict) -> tuple[str, str, str | None]:
    """The model and effort to run with, and what to say when the ticket's are not
    the agent's: an agent is never started with a model it does not know."""
    model, effort = params.get("model", ""), params.get("effort", "")
    said = []
    if model not in agent.models:
        said.append(f"{agent.label} does not offer the model {model or '(none)'!r}, so it runs with its default, "
                    f"{agent.default_model}")
        model = agent.default_model
    if effort and effort not in agent.efforts:
        said.append(f"{agent.label} does not offer the effort {effort!r}, so it runs without one"
                    if not agent.efforts else
                    f"{agent.label} does not offer the effort {effort!r}, so it runs with {agent.default_effort}")
        effort = agent.default_effort
    return model, effort, "; ".join(said) or None


class Worker:
    def __init__(self, conn):
        self.conn = conn
        self.stop = threading.Event()
        self.next_archive = 0.0

    def run_forever(self) -> None:
        while not self.stop.is_set():
            self._archive_when_due()
            ticket = lifecycle.claim_next(self.conn)
            if ticket is None:
                self.stop.wait(config.WORKER_POLL)
            else:
                self.run_ticket(ticket)

    def _archive_when_due(self) -> None:
        now = clock.now()
        if now >= self.next_archive:
            self.next_archive = now + ARCHIVE_EVERY_S
            count = logs.archive_old(self.conn, now, config.LOG_ARCHIVE_DAYS)
            if count:
                print(f"worker: archived the logs of {count} runs", file=sys.stderr, flush=True)

    def run_ticket(self, ticket) -> None:
        params = json.loads(ticket["params"])
        agent = catalog.find(ticket["agent"])
        kind = ticket["pending_run_kind"] or "implement"
        model, effort, model_note = choose_model(agent, params) if agent else (params.get("model", ""),
                                                                                params.get("effort", ""), None)
        run = Run(ticket, agent, kind, model, effort)
        # Read before the new run is recorded: they belong to the runs before it.
        if kind == "revise":
            run.comments = prompts.review_comments(self.conn, ticket["id"])
        if agent is not None and agent.kind in RESUMABLE and kind != "implement":
            run.resume = _last_session(self.conn, ticket["id"], agent.name)
        own_session = agent is None or agent.kind not in RESUMABLE
        run.id = lifecycle.begin(self.conn, ticket, kind, ticket["agent"], model, effort,
                                 uuid.uuid4().hex if own_session else None, os.getpid())
        os.makedirs(config.RUN_LOG_DIR, exist_ok=True)
        with open(runs.log_path(run.id), "ab", buffering=0) as log:
            run.log = log
            run.note(f"run {run.id} of #{ticket['id']} ({kind}) with agent {ticket['agent'] or '—'}, "
                     f"model {model or '—'}{', effort ' + effort if effort else ''}, started {clock.stamp()}")
            if agent is None:
                run.note(f"the agent {ticket['agent']!r} is not available here — pick another agent and requeue")
                lifecycle.finish(self.conn, run.id, "failed", None, None)
                return
            if model_note:
                run.note(model_note)
            if not self._workspace(run):
                lifecycle.finish(self.conn, run.id, "failed", None, None)
                return
            status, code, reported = self._execute(run)
            pr_url = reported.get("pr_url")
            if status == "succeeded" and run.worktree:
                turns = reported.get("num_turns")
                summary = (f"corvela run {run.id} ({kind}) with {agent.label}, model {model}"
                           + (f": {turns} turns." if turns is not None else "."))
                done = delivery.deliver(self.conn, ticket, kind, run.branch, run.cwd, summary, run.note)
                if done.failure:
                    run.note(f"the run failed: {done.failure}")
                    status = "failed"
                pr_url = done.pr_url or pr_url
        if status == "interrupted" and self.stop.is_set():
            lifecycle.interrupt_running(self.conn, "the service was stopped while it ran", only_worker_owned=True)
            return
        lifecycle.finish(self.conn, run.id, status, code, reported.get("num_turns"), reported.get("session_id"), pr_url)

    def _workspace(self, run: Run) -> bool:
        ticket = run.ticket
        with branches.lock(os.path.expanduser(ticket["repo_path"])):
            prepared = git.prepare(ticket["repo_path"], ticket["id"], ticket["title"], ticket["branch"])
        if isinstance(prepared, tuple):
            run.branch, run.cwd = prepared
            run.worktree = True
            lifecycle.set_workspace(self.conn, ticket["id"], run.branch, run.cwd)
            run.note(f"working in {run.cwd} on branch {run.branch}")
            return True
        if run.agent.kind == catalog.KIND_DEMO:
            run.note(f"{prepared}; the simulated run goes on without a worktree")
            run.cwd = config.DATA_DIR
            return True
        run.note(f"cannot run: {prepared}")
        return False

    def _prompt(self, run: Run, resumed: bool) -> str:
        match run.kind:
            case "revise":
                return prompts.revise(run.ticket, run.comments, resumed)
            case "rebase":
                repo = run.ticket["repo_path"]
                return prompts.rebase(run.branch, branches.default_branch(repo, branches.remote(repo)))
        return prompts.implement(run.ticket)

    def _execute(self, run: Run) -> tuple[str, int | None, dict]:
        """(status, exit code, what the agent reported: num_turns, session_id, pr_url)."""
        if run.agent.kind in RESUMABLE:
            token = access.issue(self.conn, run.id, run.ticket["id"])
            try:
                outcome = self._stream_run(run, token, run.resume)
                if outcome is None:
                    run.note(f"the agent's session {run.resume} is gone — starting a fresh session with the "
                             "instructions and the review comments")
                    outcome = self._stream_run(run, token, None)
                return outcome
            finally:
                _remove(runs.mcp_config_path(run.id))
        argv = [sys.executable, "-m", "corvela.services.agents.demo"] if run.agent.kind == catalog.KIND_DEMO \
            else [a.replace("{model}", run.model).replace("{effort}", run.effort) for a in run.agent.argv]
        argv[0] = run.agent.program or argv[0]
        prompt = self._prompt(run, resumed=False)
        stdin = self._write_prompt(run, prompt)
        if run.agent.prompt == "argument":
            argv, stdin = argv + [prompt], None
        session_id = self.conn.execute("SELECT session_id FROM runs WHERE id = ?", (run.id,)).fetchone()[0]
        env = proc.environment({
            "CORVELA_TICKET_ID": str(run.ticket["id"]), "CORVELA_TICKET_TITLE": run.ticket["title"],
            "CORVELA_RUN_ID": str(run.id), "CORVELA_RUN_KIND": run.kind, "CORVELA_SESSION_ID": session_id or "",
            "CORVELA_MODEL": run.model, "CORVELA_EFFORT": run.effort,
            "CORVELA_REPO": os.path.expanduser(run.ticket["repo_path"]), "CORVELA_WORKTREE": run.cwd,
            "CORVELA_RESULT_FILE": runs.result_path(run.id),
        })
        status, code, _ = self._watch(run, Start(argv, run.cwd, env, stdin))
        return status, code, _read_result(run.id)

    def _stream_run(self, run: Run, token: str, resume: str | None) -> tuple[str, int | None, dict] | None:
        """A run of Claude Code or Codex; None when the session to resume is gone."""
        agent = run.agent
        permissions = settings.load()["agent_permissions"]
        repo = os.path.expanduser(run.ticket["repo_path"])
        context = prompts.system_context(run.ticket, repo, run.cwd, run.branch)
        prompt = self._prompt(run, resumed=resume is not None)
        mcp_url = f"http://{config.HOST}:{config.MCP_PORT}/mcp"
        extra = {}
        if agent.kind == catalog.KIND_CLAUDE:
            config_path = runs.mcp_config_path(run.id)
            files.write_atomic(config_path, json.dumps(claude.mcp_config(mcp_url, token)).encode())
            argv = claude.command(agent.program, model=run.model, effort=run.effort, resume=resume,
                                  system_prompt=context, mcp_config=config_path, permissions=permissions)
            reading = claude.Reading(run.cwd)
        else:
            # Codex has no separate system prompt in exec mode: the context leads the prompt.
            prompt = f"{context}\n\n---\n\n{prompt}"
            argv = codex.command(agent.program, model=run.model, effort=run.effort, resume=resume,
                                 git_dirs=git.git_dirs(run.cwd), mcp_url=mcp_url, permissions=permissions)
            extra[codex.TOKEN_VARIABLE] = token
            reading = codex.Reading(resuming=resume is not None)
        how = f"resuming session {resume}" if resume else "a new session"
        run.note(f"starting {agent.label} {catalog.version(agent)}: {how}, permissions {permissions}".replace("  ", " "))
        env = proc.environment({"CORVELA_TICKET_ID": str(run.ticket["id"]), "CORVELA_RUN_ID": str(run.id), **extra})
        status, code, reading = self._watch(run, Start(argv, run.cwd, env, self._write_prompt(run, prompt), reading,
                                                       token))
        if resume and reading.session_missing and status == "failed":
            return None
        return status, code, {"num_turns": reading.num_turns, "session_id": reading.session_id}

    def _write_prompt(self, run: Run, prompt: str) -> str:
        path = runs.prompt_path(run.id)
        with open(path, "w", encoding="utf-8") as f:
            f.write(prompt)
        return path

    def _watch(self, run: Run, start: Start) -> tuple[str, int | None, object]:
        agent = AgentProcess(start, run.log, runs.stream_path(run.id))
        problem = agent.begin()
        if problem:
            run.note(problem)
            return "failed", None, start.reading
        status, code = self._until_done(run, agent, start)
        agent.finish()
        if status == "exited":
            run.note(f"the agent exited with {code}")
            why = start.reading.verdict(code) if start.reading else None
            status = "succeeded" if code == 0 and why is None else "failed"
            if why and not start.reading.session_missing:
                run.note(f"the run failed: {why}")
        return status, code, start.reading

    def _until_done(self, run: Run, agent: AgentProcess, start: Start) -> tuple[str, int | None]:
        deadline = time.monotonic() + config.RUN_TIMEOUT
        told_session = None
        while True:
            code = agent.poll()
            reading = start.reading
            if reading is not None and reading.session_id and reading.session_id != told_session:
                told_session = reading.session_id
                lifecycle.set_session(self.conn, run.id, told_session)
            if self.stop.is_set():
                agent.stop()
                run.note("stopped: the service is shutting down")
                return "interrupted", None
            if code is not None:
                return "exited", code
            if time.monotonic() > deadline:
                agent.stop()
                run.note(f"stopped: the run took longer than {config.RUN_TIMEOUT:g} s")
                return "timeout", None
            if _status(self.conn, run.ticket["id"]) != "in_progress":
                agent.stop()
                run.note("stopped: the ticket was moved out of in progress")
                return "interrupted", None
            self.stop.wait(WATCH_S)


def _last_session(conn, ticket_id: int, agent: str) -> str | None:
    row = conn.execute("SELECT session_id FROM runs WHERE ticket_id = ? AND agent = ? AND session_id IS NOT NULL "
                       "ORDER BY id DESC LIMIT 1", (ticket_id, agent)).fetchone()
    return row["session_id"] if row else None


def _status(conn, ticket_id: int) -> str | None:
    row = conn.execute("SELECT status FROM tickets WHERE id = ?", (ticket_id,)).fetchone()
    return row["status"] if row else None


def _remove(path: str) -> None:
    try:
        os.unlink(path)
    except FileNotFoundError:
        pass


def _read_result(run_id: int) -> dict:
    """What the agent reported in its result file; values of the wrong type, and a file
    that is not JSON the store can hold, are ignored."""
    path = runs.result_path(run_id)
    try:
        with open(path, "rb") as f:
            data = payload.parse(f.read())
        # The agent wrote it with the user's umask; it is kept with the service's private files.
        os.chmod(path, 0o600)
    except OSError:
        return {}
    if not isinstance(data, dict):
        return {}
    wanted = {"num_turns": int, "session_id": str, "pr_url": str}
    return {k: v for k, v in data.items() if k in wanted and type(v) is wanted[k]}


def main() -> int:
    if not lineage.follow_launcher("worker"):
        return 1
    conn = db.connect()
    worker = Worker(conn)
    watch = ReviewWatch(db.connect(), worker.stop)
    threading.Thread(target=watch.run_forever, name="review-watch", daemon=True).start()
    signal.signal(signal.SIGTERM, lambda *_: worker.stop.set())
    signal.signal(signal.SIGINT, lambda *_: worker.stop.set())
    print("worker: waiting for ready tickets", file=sys.stderr, flush=True)
    worker.run_forever()
    lifecycle.interrupt_running(conn, "the service was stopped while it ran", only_worker_owned=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
