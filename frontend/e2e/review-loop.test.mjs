// The review loop end to end against a real git remote: tickets run by a command
// agent go to review with their branches pushed and pull requests opened through
// a stand-in gh; when main moves under them the review watch queues rebase runs,
// and the board follows, without a reload, from "rebasing" to back in review or
// to blocked with "needs rebase".
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { chmodSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, test } from 'node:test';
import { openBoard, python, serviceAndBrowser } from './harness.mjs';
import { ONBOARDED, columnOf, screenshot, waitForColumn } from './pages.mjs';

const TITLE = 'Edit shared line';
const LEAVE_TITLE = '[leave] Edit shared line';

// The agent: an implement run rewrites the shared line and commits it; a rebase
// run waits a moment (so the board can show it under way), then either resolves
// the conflict in the branch's favour or, for a "[leave]" title, stops at it and
// exits 0 as an agent that gave up quietly would.
const agent = String.raw`#!${python()}
import os, subprocess, sys, time

sys.stdin.read()
kind = os.environ["CORVELA_RUN_KIND"]
title = os.environ["CORVELA_TICKET_TITLE"]

def git(*args):
    return subprocess.run(["git", *args], stdin=subprocess.DEVNULL).returncode

if kind == "implement":
    with open("shared.txt", "w") as f:
        f.write("colour: " + os.environ["CORVELA_TICKET_ID"] + " " + title + "\n")
    sys.exit(git("commit", "-q", "-am", "Set the shared line for " + title))
if kind == "rebase":
    time.sleep(2)
    if "[leave]" in title:
        print("git rebase stopped with", git("rebase", "origin/main"), "- leaving the conflict for a person")
        sys.exit(0)
    sys.exit(git("rebase", "-X", "theirs", "origin/main"))
print("unexpected run kind", kind)
sys.exit(1)
`;

// gh as far as the service uses it: signed in, pull requests kept in a JSON file beside it.
const gh = String.raw`#!${python()}
import json, os, sys

state = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pulls.json")
args = sys.argv[1:]

def load():
    try:
        with open(state) as f:
            return json.load(f)
    except FileNotFoundError:
        return []

if args[:2] == ["auth", "status"]:
    print("Logged in to github.example as corvela-test")
    sys.exit(0)
if args[:2] == ["pr", "view"]:
    for pr in load():
        if args[2] in (pr["head"], pr["url"]):
            print(json.dumps({"url": pr["url"], "state": pr["state"], "mergedAt": None}))
            sys.exit(0)
    print('no pull requests found for branch "' + args[2] + '"', file=sys.stderr)
    sys.exit(1)
if args[:2] == ["pr", "create"]:
    options = dict(zip(args[2::2], args[3::2]))
    pulls = load()
    url = "https://github.example/team/app/pull/" + str(len(pulls) + 1)
    pulls.append({"url": url, "state": "OPEN", "base": options["--base"], "head": options["--head"],
                  "title": options["--title"]})
    with open(state + ".new", "w") as f:
        json.dump(pulls, f)
    os.replace(state + ".new", state)
    print(url)
    sys.exit(0)
print("gh stand-in: unknown command", args, file=sys.stderr)
sys.exit(2)
`;

const scratch = mkdtempSync(path.join(tmpdir(), 'corvela-e2e-review-'));
const bin = path.join(scratch, 'bin');
const origin = path.join(scratch, 'origin.git');
const repo = path.join(scratch, 'app');
const upstream = path.join(scratch, 'upstream');
const agentPath = path.join(scratch, 'agent.py');
mkdirSync(bin);
writeFileSync(path.join(bin, 'gh'), gh);
chmodSync(path.join(bin, 'gh'), 0o755);
writeFileSync(agentPath, agent);
chmodSync(agentPath, 0o755);

const git = (cwd, ...args) =>
  execFileSync('git', ['-c', 'user.name=Test', '-c', 'user.email=test@example.invalid', ...args], {
    cwd,
    encoding: 'utf8',
    stdio: ['ignore', 'pipe', 'pipe'],
  });

// main with shared.txt on the remote; the ticket's repository is a clone of it, as a user's would be.
git(scratch, 'init', '-q', '--bare', '-b', 'main', origin);
git(scratch, 'clone', '-q', origin, upstream);
writeFileSync(path.join(upstream, 'shared.txt'), 'colour: blue\n');
git(upstream, 'add', 'shared.txt');
git(upstream, 'commit', '-q', '-m', 'Initial commit');
git(upstream, 'push', '-q', 'origin', 'main');
git(scratch, 'clone', '-q', origin, repo);

const started = serviceAndBrowser({
  fixture: { onboarding: ONBOARDED, settings: { working_dir: scratch } },
  env: {
    PATH: `${bin}:${process.env.PATH ?? '/usr/bin:/bin'}`,
    CORVELA_AGENT_COMMAND: agentPath,
    CORVELA_WORKER_POLL: '0.2',
    CORVELA_REVIEW_INTERVAL: '0.5',
    GIT_AUTHOR_NAME: 'Corvela Test',
    GIT_AUTHOR_EMAIL: 'corvela@example.invalid',
    GIT_COMMITTER_NAME: 'Corvela Test',
    GIT_COMMITTER_EMAIL: 'corvela@example.invalid',
  },
});
// Registered after the service's own hook, so the repositories outlive the service.
after(() => rmSync(scratch, { recursive: true, force: true }));

/** Whether `commit` is in the history of `branch` on the remote. */
function onOrigin(commit, branch) {
  try {
    git(origin, 'merge-base', '--is-ancestor', commit, branch);
    return true;
  } catch {
    return false;
  }
}

const card = (page, id) => page.locator(`.corvela-column [data-ticket-id="${id}"]`);
const tag = (page, id, colour, text) => card(page, id).locator(`.corvela-tag-${colour}`, { hasText: text });

test('a branch main moved away from is rebased by its agent, or shown as needing a person', async () => {
  const { service, browser } = started;
  const page = await openBoard(browser, service, '/tasks');
  await page.locator('.corvela-column').first().waitFor();

  const create = (title) =>
    service.api('POST', '/api/tickets', {
      title,
      instructions: 'Put your colour on the shared line.',
      repo_path: repo,
      agent: 'command',
      status: 'ready',
    });
  const first = (await create(TITLE)).id;
  const leave = (await create(LEAVE_TITLE)).id;

  // Both implemented, pushed and with a pull request against main, shown on their cards.
  for (const id of [first, leave]) {
    await waitForColumn(page, id, 'in_review');
    await tag(page, id, 'purple', 'PR').waitFor();
  }
  const pulls = JSON.parse(readFileSync(path.join(bin, 'pulls.json'), 'utf8'));
  assert.equal(pulls.length, 2, 'one pull request per ticket');
  for (const id of [first, leave]) {
    const ticket = await service.api('GET', `/api/tickets/${id}`);
    const pull = pulls.find((pr) => pr.head === ticket.branch);
    assert.ok(pull, `a pull request for ${ticket.branch}`);
    assert.equal(pull.base, 'main');
    assert.equal(ticket.pr_url, pull.url);
    assert.equal(await tag(page, id, 'purple', 'PR').locator('a').getAttribute('href'), `${pull.url}/changes`);
    assert.ok(git(origin, 'branch', '--list', ticket.branch).trim(), `${ticket.branch} is pushed`);
  }
  assert.equal(await page.locator('.corvela-conflicts').count(), 0, 'no banner while every branch merges cleanly');

  // Someone else changes the same line on main.
  writeFileSync(path.join(upstream, 'shared.txt'), 'colour: red\n');
  git(upstream, 'commit', '-q', '-am', 'Make it red');
  git(upstream, 'push', '-q', 'origin', 'main');
  const moved = git(upstream, 'rev-parse', 'HEAD').trim();

  // The second ticket waits for the first one's rebase before its own, so its "rebasing" lasts long enough to be seen.
  await tag(page, leave, 'processing', 'rebasing').locator('.anticon-sync.anticon-spin').waitFor();
  const active = page.locator('.corvela-conflicts .ant-alert-info');
  await active.filter({ hasText: `#${leave}` }).waitFor();
  await screenshot(page, 'review-loop-rebasing.png');
  // Both may still be queued, or the first done already.
  assert.match(
    (await active.innerText()).trim(),
    new RegExp(`^Resolving merge conflicts on (#${leave} — main moved since this branch was cut|2 tickets \\(#${first}, #${leave}\\))\\.$`),
  );

  // The agent resolved the first: back in review, nothing to say about a rebase.
  // It left the second one mid-rebase: blocked, and said so on its card and above the board.
  await waitForColumn(page, leave, 'blocked');
  await tag(page, leave, 'warning', 'needs rebase').waitFor();
  const failed = page.locator('.corvela-conflicts .ant-alert-warning');
  await failed.waitFor();
  assert.equal((await failed.innerText()).trim(), `#${leave} needs manual conflict resolution.`);
  assert.equal(await active.count(), 0, 'no rebase under way any more');
  assert.equal(await columnOf(page, first), 'in_review');
  assert.equal(await card(page, first).locator('.corvela-tag-processing, .corvela-tag-warning').count(), 0);
  await tag(page, first, 'purple', 'PR').waitFor();
  await screenshot(page, 'review-loop-needs-rebase.png');

  const firstTicket = await service.api('GET', `/api/tickets/${first}`);
  const leaveTicket = await service.api('GET', `/api/tickets/${leave}`);
  const runs = (ticket) => ticket.runs.map((run) => `${run.kind} ${run.status}`);
  assert.deepEqual(runs(firstTicket), ['implement succeeded', 'rebase succeeded']);
  assert.deepEqual(runs(leaveTicket), ['implement succeeded', 'rebase failed']);
  // The rebased branch replaced the pushed one: it now holds main's new commit, and the agent's line.
  assert.ok(onOrigin(moved, firstTicket.branch), `${firstTicket.branch} is on top of main`);
  assert.equal(git(origin, 'show', `${firstTicket.branch}:shared.txt`), `colour: ${first} ${TITLE}\n`);
  assert.ok(!onOrigin(moved, leaveTicket.branch), 'the unfinished rebase was not pushed');

  // The drawer says why the rebase was queued.
  await card(page, leave).locator('.corvela-card-title').click();
  await page.locator('.ant-drawer-title', { hasText: `#${leave} ${LEAVE_TITLE}` }).waitFor();
  await page.getByRole('tab', { name: /^Comments/ }).click();
  const queued = page
    .locator('.ant-drawer-open .corvela-comment')
    .filter({
      hasText: `origin/main moved and ${leaveTicket.branch} no longer merges cleanly (conflicts in shared.txt) — a rebase run is queued.`,
    });
  await queued.waitFor();
  assert.equal((await queued.locator('.ant-tag').innerText()).trim(), 'corvela', 'said by the service itself');
  await page.context().close();
});

