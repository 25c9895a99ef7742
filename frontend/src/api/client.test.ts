import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ApiError, apiFetch, describeError, resolveApiBase, runLog, socketUrl, storeToken, readToken, setUnauthorizedHandler, voiceHistory } from './client';

function answer(status: number, body = ''): Response {
  return new Response(body, { status });
}

describe('api base', () => {
  afterEach(() => {
    delete window.__CORVELA_API_BASE__;
  });

  it.each([
    ['http://127.0.0.1:8710', 'http://127.0.0.1:8710'],
    ['http://127.0.0.1:8710///', 'http://127.0.0.1:8710'],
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
    window.__CORVELA_API_BASE__ = 'http://127.0.0.1:8710';
    expect(socketUrl('/api/voice/ws')).toBe('ws://127.0.0.1:8710/api/voice/ws');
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
    window.__CORVELA_API_BASE__ = 'http://127.0.0.1:8710/';
    fetchMock.mockResolvedValue(answer(200, '[]'));
    await apiFetch('/api/tickets', { headers: { 'content-type': 'audio/wav' } });
    const [url, init] = fetchMock.mock.calls[0];
    expect(url).toBe('http://127.0.0.1:8710/api/tickets');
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
