import { describe, expect, it } from 'vitest';
import { toSpeechText } from './speechText';

describe('toSpeechText', () => {
  it.each([
    ['fences and a rule speak nothing', '```\n```\n---', ''],
    ['code between fences is spoken', '```sh\nmake test\n```', 'make test'],
    ['a heading becomes a sentence', '## Next steps', 'Next steps.'],
    ['closing hashes of a heading go', '### Done ###', 'Done.'],
    ['an empty heading, or one that held only a link, speaks nothing', '# #\n## <https://x.test> ##', ''],
    ['a checked task item', '- [x] done', 'done.'],
    ['an open task item and a numbered one', '- [ ] write it\n2) ship it', 'write it.\nship it.'],
    ['a table row and its delimiter row', '| a | b |\n|:--|--:|', 'a, b.'],
    ['a table row of empty cells is dropped', '| a |\n|  |  |', 'a.'],
    ['inline code keeps its text', 'run `make test` now', 'run make test now'],
    ['a double-backtick span may hold a backtick', 'say ``a ` b`` here', 'say a b here'],
    ['a link keeps its text', 'see [the board](https://x.test/b) now', 'see the board now'],
    ['an image becomes its alt text', '![a chart](c.png)', 'a chart'],
    ['a reference link and its definition', 'see [docs][1]\n\n[1]: https://x.test', 'see docs'],
    ['an autolink is deleted whatever its case', 'at <HTTPS://x.test/a> ok', 'at ok'],
    ['an escaped asterisk is spoken and starts no emphasis', '\\*not bold\\*', '*not bold*'],
    ['an escaped bracket starts no link', '\\[x\\](y)', '[x](y)'],
    ['underscores inside a word stay', 'call snake_case_name here', 'call snake_case_name here'],
    ['a word in single underscores loses them', 'an _important_ word', 'an important word'],
    ['strong, emphasis and strike', '***a*** **b** *c* __d__ ~~e~~', 'a b c d e'],
    ['an asterisk before a blank is no emphasis', '2 * 3 * 4', '2 * 3 * 4'],
    ['block quotes lose their markers', '> > quoted', 'quoted'],
    ['CR LF and lone CR are line breaks', 'a\r\nb\rc', 'a\nb\nc'],
    ['blanks collapse and blank lines shrink to one', 'a   \t b\n\n\n\n c ', 'a b\n\nc'],
    ['a heading that already ends a sentence', '# Ready?', 'Ready?'],
  ])('%s', (_, markdown, spoken) => {
    expect(toSpeechText(markdown)).toBe(spoken);
  });

  it('never confuses a private-use character of the reply with an escape', () => {
    const own = String.fromCodePoint(0xe000 + '*'.charCodeAt(0));
    expect(toSpeechText(`${own} and \\*`)).toBe(`${own} and *`);
  });
});
