// A ticket run end to end by the Claude Code agent: the board offers it first
// when a program named `claude` is on the service's PATH, the worker runs it in
// the ticket's worktree of a real git repository, and the drawer shows the run
// as the agent reported it. The program here is a stand-in that commits a file
// and prints a short stream-json conversation, as the real one does in print mode.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, test } from 'node:test';
import { openBoard, python, serviceAndBrowser } from './harness.mjs';
import { ONBOARDED, field, screenshot, waitForColumn } from './pages.mjs';

const SESSION = '5f0c1e2a-7b3d-4c8e-9a61-0d2f4b6e8c13';
const TITLE = 'Say hello';
const INSTRUCTIONS = 'Add hello.txt saying hello, and commit it.';

// The stand-in answers the catalog's --version and --help (without --effort, so
// no efforts are offered), and for a run records how it was called beside itself.
const standIn = String.raw`#!${python()}
import json, os, subprocess, sys

args = sys.argv[1:]
if args == ["--version"]:
    print("2.1.348 (Claude Code)")
    sys.exit(0)
if args == ["--help"]:
    print("Usage: claude [options] [command] [prompt]")
    print("Options:")
    print("  -p, --print              Print response and exit")
    print("  --model <model>          Model for the current session")
    sys.exit(0)

prompt = sys.stdin.read()
cwd = os.getcwd()
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "calls.jsonl"), "a") as f:
    f.write(json.dumps({"argv": args, "cwd": cwd, "prompt": prompt}) + "\n")
target = os.path.join(cwd, "hello.txt")
with open(target, "w") as f:
    f.write("hello\n")
git = ["git", "-c", "user.name=Stand-in Agent", "-c", "user.email=agent@example.invalid"]
for step in (["add", "hello.txt"], ["commit", "-q", "-m", "Add hello.txt"]):
    subprocess.run(git + step, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, check=True)

session = "${SESSION}"
events = [
    {"type": "system", "subtype": "init", "session_id": session, "model": "claude-sonnet", "permissionMode": "acceptEdits"},
    {"type": "assistant", "session_id": session, "message": {"content": [
        {"type": "text", "text": "I will add hello.txt."},
        {"type": "tool_use", "id": "toolu_1", "name": "Write", "input": {"file_path": target, "content": "hello"}},
    ]}},
    {"type": "user", "session_id": session, "message": {"content": [
        {"type": "tool_result", "tool_use_id": "toolu_1", "content": "File created successfully"},
    ]}},
    {"type": "assistant", "session_id": session, "message": {"content": [{"type": "text", "text": "Committed hello.txt."}]}},
    {"type": "result", "subtype": "success", "is_error": False, "num_turns": 2, "session_id": session,
     "result": "Committed hello.txt.", "total_cost_usd": 0.0123, "duration_ms": 1500},
]
for event in events:
    print(json.dumps(event), flush=True)
`;

const scratch = mkdtempSync(path.join(tmpdir(), 'corvela-e2e-agent-'));
const bin = path.join(scratch, 'bin');
const repo = path.join(scratch, 'app');
mkdirSync(bin);
mkdirSync(repo);
writeFileSync(path.join(bin, 'claude'), standIn);
chmodSync(path.join(bin, 'claude'), 0o755);

const git = (...args) =>
  execFileSync('git', ['-c', 'user.name=Test', '-c', 'user.email=test@example.invalid', ...args], {
    cwd: repo,
    encoding: 'utf8',
    stdio: ['ignore', 'pipe', 'inherit'],
  });
git('init', '-q', '-b', 'main');
writeFileSync(path.join(repo, 'README.md'), '# app\n');
git('add', 'README.md');
git('commit', '-q', '-m', 'Initial commit');

const started = serviceAndBrowser({
  fixture: { onboarding: ONBOARDED, settings: { working_dir: scratch } },
  env: { PATH: `${bin}:${process.env.PATH ?? '/usr/bin:/bin'}`, CORVELA_WORKER_POLL: '0.2' },
});
// Registered after the service's own hook, so the repository outlives the service.
after(() => rmSync(scratch, { recursive: true, force: true }));

const openDropdown = '.ant-select-dropdown:not(.ant-select-dropdown-hidden)';

/** Opens the select of the dialog's form item `label`, picks `option` and returns the texts of all its options. */
async function pick(page, label, option) {
  await page.getByRole('dialog').locator('.ant-form-item').filter({ has: page.getByLabel(label) }).locator('.ant-select-selector').click();
  const options = page.locator(`${openDropdown} .ant-select-item-option-content`);
  await options.first().waitFor();
  const texts = await options.allTextContents();
  await options.filter({ hasText: option }).click();
  // A closing drop-down stays in the page until its animation ends; the next select's must not be read from it.
  await page.waitForFunction((selector) => !document.querySelector(selector), openDropdown);
  return texts;
}

test('a ticket for Claude Code runs in its worktree and the drawer shows the run readably', async () => {
  const page = await openBoard(started.browser, started.service, '/tasks');
  await page.getByRole('button', { name: 'New ticket' }).click();
  const dialog = page.getByRole('dialog');
  const selected = (label) =>
    dialog.locator('.ant-form-item').filter({ has: page.getByLabel(label) }).locator('.ant-select-selection-item');

  // Found on PATH, Claude Code comes first and is what a new ticket gets.
  await selected('Agent').filter({ hasText: 'Claude Code' }).waitFor();
  assert.equal(await selected('Model').innerText(), 'sonnet');
  assert.equal(await dialog.getByLabel('Effort').count(), 0, 'its --help offers no --effort');
  const agents = await pick(page, 'Agent', 'Claude Code');
  assert.equal(agents[0], 'Claude Code');
  assert.equal(agents.at(-1), 'Demo (simulated runs)');

  await dialog.getByLabel('Title').fill(TITLE);
  await dialog.getByLabel('Instructions').fill(INSTRUCTIONS);
  await dialog.getByLabel('Repo path').fill(repo);
  await pick(page, 'Status', 'ready (queue for worker now)');
  await dialog.getByRole('button', { name: 'Create' }).click();
  await dialog.waitFor({ state: 'hidden' });

  const card = page.locator('.corvela-column .corvela-card', { hasText: TITLE });
  const id = Number(await card.getAttribute('data-ticket-id'));
  await waitForColumn(page, id, 'in_review');

  // The agent ran once, in the ticket's worktree, with the instructions on its standard input.
  const ticket = await started.service.api('GET', `/api/tickets/${id}`);
  const calls = readFileSync(path.join(bin, 'calls.jsonl'), 'utf8').trim().split('\n').map((line) => JSON.parse(line));
  assert.equal(calls.length, 1);
  assert.equal(calls[0].cwd, ticket.worktree_path);
  assert.match(calls[0].prompt, /Add hello\.txt saying hello/);
  assert.equal(calls[0].argv[calls[0].argv.indexOf('--model') + 1], 'sonnet');
  assert.ok(!calls[0].argv.includes('--resume'), 'a first run starts a new session');
  // Its commit is on the ticket's branch of the user's repository, not on main.
  assert.equal(git('log', '-1', '--format=%s', ticket.branch).trim(), 'Add hello.txt');
  assert.equal(git('log', '-1', '--format=%s', 'main').trim(), 'Initial commit');
  assert.ok(!existsSync(path.join(repo, 'hello.txt')), "the user's own checkout is left alone");

  await card.click();
  await page.locator('.ant-drawer-title', { hasText: `#${id} ${TITLE}` }).waitFor();
  assert.equal(await field(page, 'Agent').locator('.ant-select-selection-item').innerText(), 'Claude Code');
  const session = page
    .locator('.ant-drawer-open .ant-descriptions-row', { has: page.locator('th', { hasText: /^Session$/ }) })
    .locator('td');
  assert.equal((await session.innerText()).trim(), SESSION);

  await page.getByRole('tab', { name: 'Runs (1)' }).click();
  const panel = page.locator('.ant-drawer-open .ant-collapse-item-active');
  await panel.getByText('implement · succeeded · exit 0 · 2 turns').waitFor();
  const log = panel.locator('.corvela-log');
  await log.filter({ hasText: '[result]' }).waitFor();
  const lines = (await log.innerText()).split('\n');
  for (const wanted of [
    `[session] ${SESSION} · model claude-sonnet · permissions acceptEdits`,
    'I will add hello.txt.',
    '→ Write hello.txt',
    '  ← File created successfully',
    'Committed hello.txt.',
    '[result] success · 2 turns · $0.0123 · 1.5 s',
  ]) {
    assert.ok(lines.includes(wanted), `the log has the line ${JSON.stringify(wanted)}:\n${lines.join('\n')}`);
  }
  assert.ok(lines.some((line) => line.includes('starting Claude Code 2.1.348: a new session')), 'the version it said');
  assert.ok(lines.indexOf('→ Write hello.txt') < lines.indexOf('[result] success · 2 turns · $0.0123 · 1.5 s'));
  assert.ok(!lines.some((line) => line.trimStart().startsWith('{') || line.includes('"type"')), 'no raw events in the log');
  await page.waitForTimeout(600); // the drawer's slide-in
  await screenshot(page, 'agents-claude-run.png');
  await page.context().close();
});
