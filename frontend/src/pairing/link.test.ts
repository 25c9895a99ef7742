import { describe, expect, it } from 'vitest';
import type { PairOffer } from '../api/client';
import { pairingBase, pairingLink } from './link';

const offer = (fields: Partial<PairOffer>): PairOffer => ({ code: 'AB12CD34EF', expires_at: '2030-01-01T00:00:00Z', ...fields });
const ORIGIN = 'http://page.example:5173';

describe('pairingLink', () => {
  it.each([
    ['the service’s own link, unchanged', offer({ pair_url: 'https://tunnel.example/pair?code=AB12CD34EF&x=1', public_url: 'https://other.example' }), 'https://desk:8710', 'https://tunnel.example/pair?code=AB12CD34EF&x=1'],
    ['the public address before the API base', offer({ public_url: 'http://192.168.1.20:8710' }), 'http://127.0.0.1:8710', 'http://192.168.1.20:8710/pair?code=AB12CD34EF'],
    ['a public address with a trailing slash', offer({ public_url: 'https://board.example/' }), '', 'https://board.example/pair?code=AB12CD34EF'],
    ['the API base when there is no public address', offer({ public_url: '' }), 'http://127.0.0.1:8710', 'http://127.0.0.1:8710/pair?code=AB12CD34EF'],
    ['the page’s origin when there is neither', offer({}), '', `${ORIGIN}/pair?code=AB12CD34EF`],
    ['an empty pair_url counts as none', offer({ pair_url: '' }), '', `${ORIGIN}/pair?code=AB12CD34EF`],
    ['a code with characters that need escaping', offer({ code: 'a b&c=d/é?#' }), '', `${ORIGIN}/pair?code=a%20b%26c%3Dd%2F%C3%A9%3F%23`],
  ])('%s', (_, given, apiBase, link) => {
    expect(pairingLink(given, apiBase, ORIGIN)).toBe(link);
  });

  it('points at the same base that the link is built on', () => {
    expect(pairingBase(offer({}), 'http://127.0.0.1:8710', ORIGIN)).toBe('http://127.0.0.1:8710');
    expect(pairingBase(offer({ public_url: 'https://board.example' }), 'http://127.0.0.1:8710', ORIGIN)).toBe('https://board.example');
  });
});
