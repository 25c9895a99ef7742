// @vitest-environment-options {"url": "https://board.example:8443/tasks"}
import { afterEach, describe, expect, it } from 'vitest';
import { SHELL_API_BASE, SHELL_API_HOST } from '../shared/testing/api';
import { apiHost, socketUrl } from './client';

describe('on a page served over TLS', () => {
  afterEach(() => {
    delete window.__CORVELA_API_BASE__;
  });

  it('opens the voice socket on the page host with wss, or on the base', () => {
    expect(socketUrl('/api/voice/ws')).toBe('wss://board.example:8443/api/voice/ws');
    expect(apiHost()).toBe('board.example:8443');
    window.__CORVELA_API_BASE__ = SHELL_API_BASE;
    expect(socketUrl('/api/voice/ws')).toBe(`ws://${SHELL_API_HOST}/api/voice/ws`);
    expect(apiHost()).toBe(SHELL_API_HOST);
  });
});
