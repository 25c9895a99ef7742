// What the setup page reads out of the service's checks.
import type { Check } from '../api/client';

/** A required check that failed: the board can run no ticket until it is fixed. */
export const blockersOf = (checks: Check[]): Check[] => checks.filter((check) => check.kind === 'must' && check.state === 'fail');

export const KIND_TAGS: Record<Check['kind'], { text: string; color?: string }> = {
  must: { text: 'required', color: 'red' },
  should: { text: 'recommended' },
  optional: { text: 'optional' },
};

/** "1 repository found under", "3 repositories found under". */
export const repositoriesFound = (count: number): string =>
  `${count} repositor${count === 1 ? 'y' : 'ies'} found under`;
