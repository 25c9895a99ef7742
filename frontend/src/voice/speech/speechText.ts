// Markdown made speakable: markup removed, structure turned into sentences,
// escaped characters spoken as themselves.

const ESCAPABLE = /\\([\\`*_{}[\]()#+\-.!>~|])/g;
const PRIVATE_START = 0xe000;
const PRIVATE_END = 0xf8ff;
const ESCAPE_BLOCK = 128;

/**
 * The first block of private-use code points that the text does not use: an
 * escaped character becomes the code point at its own code within that block,
 * so a marker can never be mistaken for something the reply said.
 */
function markerBase(text: string): number {
  const used = new Set<number>();
  for (const char of text) {
    const code = char.codePointAt(0)!;
    if (code >= PRIVATE_START && code <= PRIVATE_END) used.add(Math.floor((code - PRIVATE_START) / ESCAPE_BLOCK));
  }
  let block = 0;
  while (used.has(block)) block += 1;
  return PRIVATE_START + block * ESCAPE_BLOCK;
}

function sentence(text: string): string {
  const trimmed = text.trim();
  if (trimmed === '' || /[.!?,;:]$/.test(trimmed)) return trimmed;
  return `${trimmed}.`;
}

const BLOCK_QUOTE = /^[ \t]*>+[ \t]?/;
const THEMATIC_BREAK = /^[ \t]*(?:(?:-[ \t]*){3,}|(?:\*[ \t]*){3,}|(?:_[ \t]*){3,})$/;
const TABLE_DELIMITER = /^[ \t]*\|?[ \t]*:?-+:?[ \t]*(?:\|[ \t]*:?-+:?[ \t]*)*\|?[ \t]*$/;
const HEADING = /^[ \t]*#{1,6}[ \t]+(.*?)(?:[ \t]+#+)?[ \t]*$/;
const LIST_ITEM = /^[ \t]*(?:[-*+]|\d+[.)])[ \t]+(.*)$/;
const TASK_BOX = /^\[[ xX]\][ \t]*/;

/** One line of the reply as it is spoken, or null when it is dropped. */
function speakLine(raw: string): string | null {
  let line = raw;
  while (BLOCK_QUOTE.test(line)) line = line.replace(BLOCK_QUOTE, '');
  if (THEMATIC_BREAK.test(line) || TABLE_DELIMITER.test(line)) return null;
  const heading = HEADING.exec(line);
  // Only hashes left ("# #", or a heading whose link was removed): an empty heading's closing sequence.
  if (heading) return sentence(/^#+$/.test(heading[1]) ? '' : heading[1]);
  const trimmed = line.trim();
  if (trimmed.length >= 2 && trimmed.startsWith('|') && trimmed.endsWith('|')) {
    const cells = trimmed
      .slice(1, -1)
      .split('|')
      .map((cell) => cell.trim())
      .filter((cell) => cell !== '');
    return cells.length === 0 ? null : sentence(cells.join(', '));
  }
  const item = LIST_ITEM.exec(line);
  if (item) return sentence(item[1].replace(TASK_BOX, ''));
  return trimmed;
}

// A mark counts only where it is not inside a word.
const WORD = '\\p{L}\\p{N}_';
const underscorePair = (marks: string, body: string) =>
  new RegExp(`(^|[^${WORD}])${marks}(${body})${marks}(?![${WORD}])`, 'gmu');

const EMPHASIS: [RegExp, string][] = [
  [/\*\*\*([^\n]+?)\*\*\*/g, '$1'],
  [/\*\*([^\n]+?)\*\*/g, '$1'],
  [/\*(\S[^\n]*?)\*/g, '$1'],
  [underscorePair('___', '[^\\n]+?'), '$1$2'],
  [underscorePair('__', '[^\\n]+?'), '$1$2'],
  [underscorePair('_', '\\S[^\\n]*?'), '$1$2'],
  [/~~([^\n]+?)~~/g, '$1'],
];

export function toSpeechText(markdown: string): string {
  let text = markdown.replace(/\r\n?/g, '\n');

  const base = markerBase(text);
  text = text.replace(ESCAPABLE, (_, char: string) => String.fromCodePoint(base + char.charCodeAt(0)));

  text = text.replace(/^[ \t]*(?:```|~~~).*$/gm, '');
  text = text.replace(/^[ \t]*\[[^\]\n]+\]:[ \t]*\S.*$/gm, '');

  text = text.replace(/(`+)([\s\S]+?)\1/g, '$2').replace(/`/g, '');

  text = text
    .replace(/!\[([^\]\n]*)\]\([^)\n]*\)/g, '$1')
    .replace(/\[([^\]\n]*)\]\([^)\n]*\)/g, '$1')
    .replace(/\[([^\]\n]*)\]\[[^\]\n]*\]/g, '$1')
    .replace(/<[a-z][a-z0-9+.-]*:[^\s>]*>/gi, '');

  text = text
    .split('\n')
    .map(speakLine)
    .filter((line): line is string => line !== null)
    .join('\n');

  for (const [pattern, replacement] of EMPHASIS) text = text.replace(pattern, replacement);

  const markers = new RegExp(`[${String.fromCodePoint(base)}-${String.fromCodePoint(base + ESCAPE_BLOCK - 1)}]`, 'gu');
  text = text.replace(markers, (marker) => String.fromCharCode(marker.codePointAt(0)! - base));

  return text
    .replace(/[ \t]+/g, ' ')
    .replace(/ ?\n ?/g, '\n')
    .replace(/\n{3,}/g, '\n\n')
    .trim();
}
