// A word as a POSIX shell reads it back unchanged: bare when every character
// is safe, otherwise in single quotes, inside which nothing is special but the
// closing quote itself (written as quote, escaped quote, quote).

const SAFE = /^[A-Za-z0-9_./-]+$/;

export function shellQuote(word: string): string {
  if (SAFE.test(word)) return word;
  return `'${word.replaceAll("'", `'\\''`)}'`;
}
