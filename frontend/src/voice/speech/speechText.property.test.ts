// @vitest-environment node
import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import { toSpeechText } from './speechText';
import { holds, PROPERTY_TIMEOUT } from '../../shared/testing/property';

// ---- Markdown as replies write it, with the words a listener should hear ----

interface Piece {
  markdown: string;
  spoken: string[];
}

const word = fc.stringMatching(/^[a-z]{1,6}$/);
const words = fc.array(word, { minLength: 1, maxLength: 3 });
const url = fc.stringMatching(/^https?:\/\/[a-z]{1,5}\.test(\/[a-z]{0,4}){0,2}$/);

const plain = (w: string[]): Piece => ({ markdown: w.join(' '), spoken: w });
const inline: fc.Arbitrary<Piece> = fc.oneof(
  words.map(plain),
  fc.tuple(fc.constantFrom('*', '**', '***', '_', '__', '___', '~~'), words).map(([mark, w]) => ({
    markdown: `${mark}${w.join(' ')}${mark}`,
    spoken: w,
  })),
  fc.tuple(fc.constantFrom('`', '``'), words).map(([ticks, w]) => ({ markdown: `${ticks}${w.join(' ')}${ticks}`, spoken: w })),
  fc.tuple(words, url).map(([w, u]) => ({ markdown: `[${w.join(' ')}](${u})`, spoken: w })),
  fc.tuple(words, url).map(([w, u]) => ({ markdown: `![${w.join(' ')}](${u})`, spoken: w })),
  fc.tuple(words, word).map(([w, ref]) => ({ markdown: `[${w.join(' ')}][${ref}]`, spoken: w })),
  url.map((u) => ({ markdown: `<${u}>`, spoken: [] })),
);
const line = fc.array(inline, { minLength: 1, maxLength: 5 }).map((pieces) => ({
  markdown: pieces.map((p) => p.markdown).join(' '),
  spoken: pieces.flatMap((p) => p.spoken),
}));

const block: fc.Arbitrary<Piece> = fc.oneof(
  line,
  fc.tuple(fc.integer({ min: 1, max: 6 }), line, fc.boolean()).map(([level, l, closed]) => ({
    markdown: `${'#'.repeat(level)} ${l.markdown}${closed ? ' ' + '#'.repeat(level) : ''}`,
    spoken: l.spoken,
  })),
  fc.tuple(fc.constantFrom('- ', '* ', '+ ', '1. ', '2) ', '- [ ] ', '- [x] '), line).map(([marker, l]) => ({
    markdown: marker + l.markdown,
    spoken: l.spoken,
  })),
  fc.tuple(fc.constantFrom('> ', '>> ', '> > '), line).map(([marker, l]) => ({ markdown: marker + l.markdown, spoken: l.spoken })),
  fc.array(line, { minLength: 1, maxLength: 3 }).map((cells) => ({
    markdown: `| ${cells.map((c) => c.markdown).join(' | ')} |\n|${cells.map(() => ' --- ').join('|')}|`,
    spoken: cells.flatMap((c) => c.spoken),
  })),
  fc.tuple(fc.constantFrom('```', '~~~'), words).map(([fence, w]) => ({ markdown: `${fence}\n${w.join(' ')}\n${fence}`, spoken: w })),
  fc.tuple(word, url).map(([ref, u]) => ({ markdown: `[${ref}]: ${u}`, spoken: [] })),
  fc.constantFrom('---', '***', '___', '- - -').map((rule) => ({ markdown: rule, spoken: [] })),
);
const document = fc
  .tuple(fc.array(block, { minLength: 1, maxLength: 6 }), fc.constantFrom('\n', '\n\n', '\r\n'))
  .map(([blocks, gap]) => ({ markdown: blocks.map((b) => b.markdown).join(gap), spoken: blocks.flatMap((b) => b.spoken) }));

const MARKUP = /[*_~`[\]()<>#|]/;

describe('toSpeechText', () => {
  it(
    'speaks the words of generated Markdown in order, with no markup left',
    () => {
      holds(
        'speech-markdown',
        fc.property(document, ({ markdown, spoken }) => {
          const text = toSpeechText(markdown);
          expect(text).not.toMatch(MARKUP);
          expect(text.split(/[\s.,]+/).filter((w) => w !== '')).toEqual(spoken);
        }),
        300,
      );
    },
    PROPERTY_TIMEOUT,
  );

  it(
    'returns trimmed text with tidy line breaks for any string, lone surrogates and markup included',
    () => {
      const anything = fc.oneof(
        fc.string({ maxLength: 300, unit: 'binary' }),
        fc.array(fc.constantFrom('*', '_', '~', '`', '[', ']', '(', ')', '<', '>', '#', '|', '\\', '!', '-', ':', ' ', '\n', '\r', 'a', '1', '\ue02a'), {
          maxLength: 300,
        }).map((chars) => chars.join('')),
      );
      holds(
        'speech-any-text',
        fc.property(anything, (markdown) => {
          const text = toSpeechText(markdown);
          expect(text).toBe(text.trim());
          expect(text).not.toMatch(/\r|\n\n\n|[ \t]{2}| \n|\n /);
        }),
        300,
      );
    },
    PROPERTY_TIMEOUT,
  );
});
