// A remark plugin: every line break inside a text run becomes a hard break,
// wherever the text sits (paragraphs, list items, quotes, table cells, ...).
// Code keeps its own line breaks because it is never a text node.

interface MdNode {
  type: string;
  value?: string;
  children?: MdNode[];
}

function splitText(value: string): MdNode[] {
  const pieces = value.split(/\r?\n/);
  const out: MdNode[] = [];
  pieces.forEach((piece, index) => {
    if (index > 0) out.push({ type: 'break' });
    if (piece) out.push({ type: 'text', value: piece });
  });
  return out;
}

function walk(node: MdNode): void {
  if (!node.children) return;
  node.children = node.children.flatMap((child) => {
    if (child.type === 'text' && child.value?.includes('\n')) return splitText(child.value);
    walk(child);
    return [child];
  });
}

export function remarkHardBreaks() {
  return (tree: MdNode) => walk(tree);
}
