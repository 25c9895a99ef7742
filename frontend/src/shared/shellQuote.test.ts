import { describe, expect, it } from 'vitest';
import { shellQuote } from './shellQuote';

describe('shellQuote', () => {
  it.each([
    ['a plain path', '/tmp/wt/7-fix_login.v2', '/tmp/wt/7-fix_login.v2'],
    ['a space', '/Users/me/Library/Application Support/corvela', `'/Users/me/Library/Application Support/corvela'`],
    ['a single quote', "/tmp/it's", `'/tmp/it'\\''s'`],
    ['only single quotes', "''", `''\\'''\\'''`],
    ['a double quote', '/tmp/"x"', `'/tmp/"x"'`],
    ['a dollar', '/tmp/$HOME', `'/tmp/$HOME'`],
    ['a backtick', '/tmp/`id`', "'/tmp/`id`'"],
    ['a newline', '/tmp/a\nb', `'/tmp/a\nb'`],
    ['a glob and a tilde', '~/*', `'~/*'`],
    ['empty', '', `''`],
  ])('%s', (_case, word, quoted) => {
    expect(shellQuote(word)).toBe(quoted);
  });
});
