import { describe, expect, it } from 'vitest';
import type { Check } from '../api/client';
import { blockersOf, repositoriesFound } from './checks';

describe('repositoriesFound', () => {
  it.each([
    [0, '0 repositories found under'],
    [1, '1 repository found under'],
    [2, '2 repositories found under'],
    [11, '11 repositories found under'],
  ])('%i → %s', (count, text) => {
    expect(repositoriesFound(count)).toBe(text);
  });
});

describe('blockersOf', () => {
  const check = (id: string, kind: Check['kind'], state: Check['state']): Check => ({ id, title: id, detail: '', kind, state, children: [] });

  it('takes only required checks that failed', () => {
    const checks = [
      check('git', 'must', 'fail'),
      check('dir', 'must', 'warn'),
      check('gh', 'should', 'fail'),
      check('agent', 'optional', 'fail'),
      check('python', 'must', 'ok'),
    ];
    expect(blockersOf(checks).map((c) => c.id)).toEqual(['git']);
  });
});
