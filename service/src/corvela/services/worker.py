"""The worker: takes "ready" tickets one at a time, oldest first, and runs each
with its agent inside the ticket's git worktree, streaming the agent's output to
the run's log file. A run ends in review after a clean exit and blocked otherwise."""

import json
import os
import signal
import subprocess
import sys
import threading
import time
import uuid

from corvela.lib import agents, clock, config, db, git, payload, privacy, proc
from corvela.lib.runs import lifecycle, logs
from corvela.lib.runs import store as runs
from corvela.services import lineage

ARCHIVE_EVERY_S = 3600.0
TERMINATE_GRACE_S = 5.0
WATCH_S = 0.25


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
        agent = agents.find(ticket["agent"])
        kind = ticket["pending_run_kind"] or "implement"
        session_id = uuid.uuid4().hex
        run_id = lifecycle.begin(self.conn, ticket, kind, ticket["agent"], params.get("model", ""),
                            params.get("effort", ""), session_id, os.getpid())
        os.makedirs(config.RUN_LOG_DIR, exist_ok=True)
        with open(runs.log_path(run_id), "ab", buffering=0) as log:
            def note(text: str) -> None:
                log.write(f"corvela: {text}\n".encode())

            note(f"run {run_id} of #{ticket['id']} ({kind}) with agent {ticket['agent'] or '—'}, "
                 f"model {params.get('model') or '—'}, started {clock.stamp()}")
            if agent is None:
                note(f"the agent {ticket['agent']!r} is not available here — pick another agent and requeue")
                lifecycle.finish(self.conn, run_id, "failed", None, None)
                return
            cwd = self._workspace(ticket, agent, note)
            if cwd is None:
                lifecycle.finish(self.conn, run_id, "failed", None, None)
                return
            status, code = self._execute(ticket, agent, run_id, kind, params, session_id, cwd, log, note)
        if status == "interrupted" and self.stop.is_set():
            lifecycle.interrupt_running(self.conn, "the service was stopped while it ran", only_worker_owned=True)
            return
        result = _read_result(run_id)
        lifecycle.finish(self.conn, run_id, status, code, result.get("num_turns"), result.get("session_id"),
                    result.get("pr_url"))

    def _workspace(self, ticket, agent, note) -> str | None:
        prepared = git.prepare(ticket["repo_path"], ticket["id"], ticket["title"], ticket["branch"])
        if isinstance(prepared, tuple):
            branch, worktree = prepared
            lifecycle.set_workspace(self.conn, ticket["id"], branch, worktree)
            note(f"working in {worktree} on branch {branch}")
            return worktree
        if agent["name"] == agents.DEMO:
            note(f"{prepared}; the simulated run goes on without a worktree")
            return config.DATA_DIR
        note(f"cannot run: {prepared}")
        return None

    def _execute(self, ticket, agent, run_id, kind, params, session_id, cwd, log, note) -> tuple[str, int | None]:
        prompt = runs.prompt_path(run_id)
        with open(prompt, "w", encoding="utf-8") as f:
            f.write(ticket["instructions"])
        if agent["name"] == agents.DEMO:
            argv = [sys.executable, "-m", "corvela.services.agents.demo"]
        else:
            argv = agents.command_argv()
        env = proc.environment({
            "CORVELA_TICKET_ID": str(ticket["id"]), "CORVELA_TICKET_TITLE": ticket["title"],
            "CORVELA_RUN_ID": str(run_id), "CORVELA_RUN_KIND": kind, "CORVELA_SESSION_ID": session_id,
            "CORVELA_MODEL": params.get("model", ""), "CORVELA_EFFORT": params.get("effort", ""),
            "CORVELA_REPO": os.path.expanduser(ticket["repo_path"]), "CORVELA_WORKTREE": cwd,
            "CORVELA_RESULT_FILE": runs.result_path(run_id),
        })
        try:
            with open(prompt, "rb") as stdin:
                child = subprocess.Popen(argv, cwd=cwd, stdin=stdin, stdout=log, stderr=subprocess.STDOUT, env=env,
                                         umask=privacy.user_umask())
        except OSError as e:
            note(f"could not start {argv[0]}: {e.strerror}")
            return "failed", None
        return self._watch(child, ticket["id"], note)

    def _watch(self, child: subprocess.Popen, ticket_id: int, note) -> tuple[str, int | None]:
        deadline = time.monotonic() + config.RUN_TIMEOUT
        while True:
            code = child.poll()
            if self.stop.is_set():
                _terminate(child)
                note("stopped: the service is shutting down")
                return "interrupted", None
            if code is not None:
                note(f"the agent exited with {code}")
                return ("succeeded" if code == 0 else "failed"), code
            if time.monotonic() > deadline:
                _terminate(child)
                note(f"stopped: the run took longer than {config.RUN_TIMEOUT:g} s")
                return "timeout", None
            if _status(self.conn, ticket_id) != "in_progress":
                _terminate(child)
                note("stopped: the ticket was moved out of in progress")
                return "interrupted", None
            self.stop.wait(WATCH_S)


def _status(conn, ticket_id: int) -> str | None:
    row = conn.execute("SELECT status FROM tickets WHERE id = ?", (ticket_id,)).fetchone()
    return row["status"] if row else None


def _terminate(child: subprocess.Popen) -> None:
    if child.poll() is None:
        child.terminate()
        try:
            child.wait(TERMINATE_GRACE_S)
        except subprocess.TimeoutExpired:
            child.kill()
            child.wait()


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
    signal.signal(signal.SIGTERM, lambda *_: worker.stop.set())
    signal.signal(signal.SIGINT, lambda *_: worker.stop.set())
    print("worker: waiting for ready tickets", file=sys.stderr, flush=True)
    worker.run_forever()
    lifecycle.interrupt_running(conn, "the service was stopped while it ran", only_worker_owned=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
