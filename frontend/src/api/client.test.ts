import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import * as api from './client';
import { SHELL_API_BASE, SHELL_API_HOST } from '../shared/testing/api';
import { ApiError, apiFetch, describeError, resolveApiBase, runLog, socketUrl, storeToken, readToken, setUnauthorizedHandler, voiceHistory } from './client';

function answer(status: number, body = ''): Response {
  return new Response(body, { status });
}

describe('api base', () => {
  afterEach(() => {
    delete window.__CORVELA_API_BASE__;
  });

  it.each([
    [SHELL_API_BASE, SHELL_API_BASE],
    [`${SHELL_API_BASE}///`, SHELL_API_BASE],
    [42, ''],
    [{ url: 'x' }, ''],
    [undefined, ''],
  ])('base %j resolves to %j', (value, expected) => {
    window.__CORVELA_API_BASE__ = value;
    expect(resolveApiBase()).toBe(expected);
  });

  it('derives socket urls from the base or the page', () => {
    window.__CORVELA_API_BASE__ = 'https://host.example:9000/prefix/';
    expect(socketUrl('/api/voice/ws')).toBe('wss://host.example:9000/prefix/api/voice/ws');
    window.__CORVELA_API_BASE__ = SHELL_API_BASE;
    expect(socketUrl('/api/voice/ws')).toBe(`ws://${SHELL_API_HOST}/api/voice/ws`);
    delete window.__CORVELA_API_BASE__;
    expect(socketUrl('/api/voice/ws')).toBe(`ws://${window.location.host}/api/voice/ws`);
  });
});

describe('apiFetch', () => {
  const fetchMock = vi.fn();
  beforeEach(() => {
    fetchMock.mockReset();
    vi.stubGlobal('fetch', fetchMock);
    localStorage.clear();
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    setUnauthorizedHandler(null);
    delete window.__CORVELA_API_BASE__;
  });

  it('sends json content type and the bearer, caller headers last', async () => {
    storeToken('tok');
    window.__CORVELA_API_BASE__ = `${SHELL_API_BASE}/`;
    fetchMock.mockResolvedValue(answer(200, '[]'));
    await apiFetch('/api/tickets', { headers: { 'content-type': 'audio/wav' } });
    const [url, init] = fetchMock.mock.calls[0];
    expect(url).toBe(`${SHELL_API_BASE}/api/tickets`);
    expect(init.headers).toEqual({ 'content-type': 'audio/wav', authorization: 'Bearer tok' });
  });

  it('sends no authorization without a token, and storing empty removes the key', async () => {
    storeToken('x');
    storeToken('');
    expect(localStorage.getItem('corvela.token')).toBeNull();
    expect(readToken()).toBe('');
    fetchMock.mockResolvedValue(answer(200, '{}'));
    await apiFetch('/api/features');
    expect(fetchMock.mock.calls[0][0]).toBe('/api/features');
    expect(fetchMock.mock.calls[0][1].headers).toEqual({ 'content-type': 'application/json' });
  });

  it('calls the unauthorized handler on every 401', async () => {
    const handler = vi.fn();
    setUnauthorizedHandler(handler);
    fetchMock.mockImplementation(async () => answer(401, '{"detail":"no"}'));
    await apiFetch('/api/tickets');
    await apiFetch('/api/tickets');
    expect(handler).toHaveBeenCalledTimes(2);
  });

  it('reads archived and missing run logs without throwing', async () => {
    fetchMock.mockResolvedValueOnce(answer(410, '{"detail":"archived after 30 days"}'));
    expect(await runLog(3)).toEqual({ text: 'archived after 30 days', archived: true });
    fetchMock.mockResolvedValueOnce(answer(404, '{"detail":"no run"}'));
    expect(await runLog(3)).toEqual({ text: '', archived: false });
    fetchMock.mockResolvedValueOnce(answer(200, 'line\n'));
    expect(await runLog(3)).toEqual({ text: 'line\n', archived: false });
  });

  it('reads a log that arrives in chunks, characters split across them included', async () => {
    const bytes = new TextEncoder().encode('première ligne\n€ deux\n');
    const stream = new ReadableStream<Uint8Array>({
      start(controller) {
        for (let i = 0; i < bytes.length; i += 3) controller.enqueue(bytes.slice(i, i + 3));
        controller.close();
      },
    });
    fetchMock.mockResolvedValueOnce(new Response(stream, { status: 200 }));
    expect(await runLog(5)).toEqual({ text: 'première ligne\n€ deux\n', archived: false });
  });

  it('builds the voice history query from the given arguments only', async () => {
    fetchMock.mockImplementation(async () => answer(200, '{}'));
    await voiceHistory();
    await voiceHistory(12, 50);
    await voiceHistory(undefined, 5);
    expect(fetchMock.mock.calls.map((c) => c[0])).toEqual([
      '/api/voice/history',
      '/api/voice/history?before=12&limit=50',
      '/api/voice/history?limit=5',
    ]);
  });
});

describe('describeError', () => {
  it.each([
    [new ApiError(409, '{"detail":"ticket #3 is blocked"}'), 'ticket #3 is blocked'],
    [new ApiError(422, '{"detail":[{"loc":["title"]}]}'), '422: {"detail":[{"loc":["title"]}]}'],
    [new ApiError(500, 'Internal Server Error'), '500: Internal Server Error'],
    [new ApiError(502, ''), '502: '],
    [new TypeError('Failed to fetch'), 'Failed to fetch'],
    ['plain: {"detail": "from a string"}', 'from a string'],
  ])('%s → %j', (error, expected) => {
    expect(describeError(error)).toBe(expected);
  });

  it('keeps the generic error name', () => {
    expect(String(new ApiError(404, 'gone'))).toBe('Error: 404: gone');
  });
});

describe('endpoint operations', () => {
  const fetchMock = vi.fn();
  beforeEach(() => {
    fetchMock.mockReset();
    fetchMock.mockImplementation(async () => answer(200, '{}'));
    vi.stubGlobal('fetch', fetchMock);
  });
  afterEach(() => vi.unstubAllGlobals());

  const wav = new Uint8Array([82, 73, 70, 70]).buffer;
  it.each<[string, () => Promise<unknown>, string, string, unknown]>([
    ['listTickets', () => api.listTickets(), 'GET', '/api/tickets', undefined],
    ['getTicket', () => api.getTicket(4), 'GET', '/api/tickets/4', undefined],
    ['createTicket', () => api.createTicket({ title: 'a', repo_path: '/r', status: 'backlog', type: 'bug', priority: 1, params: {} }), 'POST', '/api/tickets', { title: 'a', repo_path: '/r', status: 'backlog', type: 'bug', priority: 1, params: {} }],
    ['patchTicket', () => api.patchTicket(4, { status: 'ready' }), 'PATCH', '/api/tickets/4', { status: 'ready' }],
    ['deleteTicket', () => api.deleteTicket(4), 'DELETE', '/api/tickets/4', undefined],
    ['setDependencies', () => api.setDependencies(4, [1, 2]), 'PUT', '/api/tickets/4/dependencies', { depends_on: [1, 2] }],
    ['addComment', () => api.addComment(4, 'hi'), 'POST', '/api/tickets/4/comments', { body: 'hi', author: 'user' }],
    ['runLog', () => api.runLog(8), 'GET', '/api/runs/8/log', undefined],
    ['listPrds', () => api.listPrds(), 'GET', '/api/prds', undefined],
    ['getPrd', () => api.getPrd(2), 'GET', '/api/prds/2', undefined],
    ['patchPrd', () => api.patchPrd(2, { status: 'running' }), 'PATCH', '/api/prds/2', { status: 'running' }],
    ['features', () => api.features(), 'GET', '/api/features', undefined],
    ['repos', () => api.repos(), 'GET', '/api/repos', undefined],
    ['agents', () => api.agents(), 'GET', '/api/agents', undefined],
    ['stats', () => api.stats(), 'GET', '/api/stats', undefined],
    ['onboarding', () => api.onboarding(), 'GET', '/api/onboarding', undefined],
    ['completeOnboarding', () => api.completeOnboarding(), 'POST', '/api/onboarding/complete', undefined],
    ['preflight', () => api.preflight(), 'GET', '/api/preflight', undefined],
    ['preflightNetwork', () => api.preflightNetwork(), 'GET', '/api/preflight/network', undefined],
    ['getSettings', () => api.getSettings(), 'GET', '/api/settings', undefined],
    ['putSettings', () => api.putSettings({ working_dir: '/w' }), 'PUT', '/api/settings', { working_dir: '/w' }],
    ['getNetwork', () => api.getNetwork(), 'GET', '/api/network', undefined],
    ['pairStart', () => api.pairStart(), 'POST', '/api/pair/start', undefined],
    ['pairRedeem', () => api.pairRedeem('123456', 'phone'), 'POST', '/api/pair/redeem', { code: '123456', device_name: 'phone' }],
    ['devices', () => api.devices(), 'GET', '/api/devices', undefined],
    ['revokeDevice', () => api.revokeDevice(6), 'DELETE', '/api/devices/6', undefined],
    ['dismissDevice', () => api.dismissDevice(6), 'POST', '/api/devices/6/dismiss', undefined],
    ['clearVoiceHistory', () => api.clearVoiceHistory(), 'DELETE', '/api/voice/history', undefined],
    ['speak', () => api.speak('hello'), 'POST', '/api/voice/speak', { text: 'hello' }],
  ])('%s', async (_name, call, method, path, body) => {
    await call();
    const [url, init] = fetchMock.mock.calls[0];
    expect(url).toBe(path);
    expect(init.method ?? 'GET').toBe(method);
    expect(init.body === undefined ? undefined : JSON.parse(init.body)).toEqual(body);
    expect(init.headers['content-type']).toBe('application/json');
  });

  it('asks for the ticket list on the tag it holds, outside the browser cache', async () => {
    const tagged = (status: number, body: string, etag?: string) =>
      new Response(status === 304 ? null : body, { status, headers: etag ? { etag } : {} });
    fetchMock.mockResolvedValueOnce(tagged(200, '[{"id":1}]', '"v1"'));
    expect(await api.listTicketsIfChanged(null)).toEqual({ tickets: [{ id: 1 }], etag: '"v1"' });
    fetchMock.mockResolvedValueOnce(tagged(304, ''));
    expect(await api.listTicketsIfChanged('"v1"')).toBeNull();
    fetchMock.mockResolvedValueOnce(tagged(503, '{"detail":"busy"}'));
    await expect(api.listTicketsIfChanged('"v1"')).rejects.toMatchObject({ status: 503 });
    const sent = fetchMock.mock.calls.map(([url, init]) => [url, init.cache, init.headers['if-none-match']]);
    expect(sent).toEqual([
      ['/api/tickets', 'no-store', undefined],
      ['/api/tickets', 'no-store', '"v1"'],
      ['/api/tickets', 'no-store', '"v1"'],
    ]);
  });

  it('sends transcription audio as wav with the caller signal', async () => {
    const controller = new AbortController();
    await api.transcribe(wav, controller.signal);
    const [url, init] = fetchMock.mock.calls[0];
    expect(url).toBe('/api/voice/transcribe');
    expect(init).toMatchObject({ method: 'POST', body: wav, signal: controller.signal });
    expect(init.headers['content-type']).toBe('audio/wav');
  });

  it('throws ApiError with the body for failed answers, and the parse error for bad json', async () => {
    fetchMock.mockImplementationOnce(async () => answer(409, '{"detail":"not allowed"}'));
    const failure = await api.patchTicket(1, { status: 'done' }).catch((error: unknown) => error);
    expect(failure).toBeInstanceOf(ApiError);
    expect(failure).toMatchObject({ status: 409, message: '409: {"detail":"not allowed"}', name: 'Error' });
    fetchMock.mockImplementationOnce(async () => answer(500, 'boom'));
    await expect(api.deleteTicket(1)).rejects.toThrow('500: boom');
    fetchMock.mockImplementationOnce(async () => answer(200, 'not json'));
    await expect(api.listTickets()).rejects.toBeInstanceOf(SyntaxError);
  });
});
