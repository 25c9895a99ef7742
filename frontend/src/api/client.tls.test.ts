// @vitest-environment-options {"url": "https://board.example:8443/tasks"}
import { afterEach, describe, expect, it } from 'vitest';
import { apiHost, socketUrl } from './client';

describe('on a page served over TLS', () => {
  afterEach(() => {
    delete window.__CORVELA_API_BASE__;
  });

  it('opens the voice socket on the page host with wss, or on the base', () => {
    expect(socketUrl('/api/voice/ws')).toBe('wss://board.example:8443/api/voice/ws');
    expect(apiHost()).toBe('board.example:8443');
    window.__CORVELA_API_BASE__ = 'http://127.0.0.1:8710';
    expect(socketUrl('/api/voice/ws')).toBe('ws://127.0.0.1:8710/api/voice/ws');
    expect(apiHost()).toBe('127.0.0.1:8710');
  });
});
