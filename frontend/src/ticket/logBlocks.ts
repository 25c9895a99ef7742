// A long log is laid out as a stack of blocks of whole lines. Blocks out of
// sight skip layout and painting (content-visibility), so a multi-megabyte
// log costs about as much as the part on screen. The last two blocks are
// always laid out: they hold the end, where a following reader looks, so the
// bottom of the view never rests on an estimated height.

export const BLOCK_CHARS = 32 * 1024;
const LINE_PX = 18;

interface Block {
  element: HTMLDivElement;
  text: Text;
  size: number;
}

/** Where to cut `rest` so that the piece holds at least `room` characters and ends a line. */
function cutAt(rest: string, room: number): number {
  if (rest.length <= room) return rest.length;
  const lineEnd = rest.indexOf('\n', Math.max(0, room - 1));
  return lineEnd < 0 ? rest.length : lineEnd + 1;
}

function lines(text: string): number {
  let count = 1;
  for (let at = text.indexOf('\n'); at >= 0; at = text.indexOf('\n', at + 1)) count++;
  return count;
}

export class LogBlocks {
  private blocks: Block[] = [];

  constructor(private readonly host: HTMLElement) {}

  /** Replaces everything shown with `text`. */
  reset(text: string): void {
    this.host.replaceChildren();
    this.blocks = [];
    this.append(text);
  }

  /** Adds `text` at the end, continuing the last block while it has room or an unfinished line. */
  append(text: string): void {
    let rest = text;
    const last = this.blocks[this.blocks.length - 1];
    if (last && rest) {
      const room = Math.max(0, BLOCK_CHARS - last.size);
      const unfinished = !last.text.data.endsWith('\n');
      if (room > 0 || unfinished) {
        const cut = cutAt(rest, room);
        last.text.appendData(rest.slice(0, cut));
        last.size += cut;
        rest = rest.slice(cut);
      }
    }
    while (rest) {
      const cut = cutAt(rest, BLOCK_CHARS);
      this.add(rest.slice(0, cut));
      rest = rest.slice(cut);
    }
  }

  private add(piece: string): void {
    const element = document.createElement('div');
    const text = document.createTextNode(piece);
    element.appendChild(text);
    this.host.appendChild(element);
    this.blocks.push({ element, text, size: piece.length });
    const resting = this.blocks[this.blocks.length - 3];
    if (resting) {
      resting.element.style.contentVisibility = 'auto';
      resting.element.style.containIntrinsicSize = `auto ${lines(resting.text.data) * LINE_PX}px`;
    }
  }
}
