import { describe, expect, it, vi } from 'vitest';
import type { TaggedTickets } from '../api/client';
import { withEarlyAnswer } from './firstTickets';

const listOf = (etag: string): TaggedTickets => ({ tickets: [], etag });

describe('the first ticket fetch', () => {
  it.each([
    // [the early answer, the tags asked with, which calls the early answer serves]
    ['taken by the first untagged call only', true, [null, null, '"v1"'], [true, false, false]],
    ['not given to a first call that names a tag', true, ['"v1"', null], [false, false]],
    ['absent without a token: every call asks', false, [null, null], [false, false]],
  ] as const)('%s', async (_, hasEarly, tags, servedEarly) => {
    const early = hasEarly ? Promise.resolve(listOf('"early"')) : null;
    const fetchList = vi.fn((etag: string | null) => Promise.resolve(listOf(`asked ${etag}`)));
    const fetch = withEarlyAnswer(fetchList, early);
    for (const [i, etag] of tags.entries()) {
      const answer = await fetch(etag);
      expect(answer?.etag === '"early"').toBe(servedEarly[i]);
    }
    expect(fetchList).toHaveBeenCalledTimes(servedEarly.filter((served) => !served).length);
  });

  it('passes an early failure to the first call, and the next call asks again', async () => {
    const early = Promise.reject(new Error('connection refused'));
    early.catch(() => undefined);
    const fetch = withEarlyAnswer(() => Promise.resolve(listOf('"v2"')), early);
    await expect(fetch(null)).rejects.toThrow('connection refused');
    await expect(fetch(null)).resolves.toEqual(listOf('"v2"'));
  });
});
