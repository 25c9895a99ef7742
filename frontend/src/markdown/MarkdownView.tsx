import Markdown, { defaultUrlTransform, type Components } from 'react-markdown';
import remarkGfm from 'remark-gfm';
import { remarkHardBreaks } from './hardBreaks';
import { MermaidDiagram } from './MermaidDiagram';
import './markdown.css';

export interface MarkdownViewProps {
  text: string;
  variant?: 'md-compact' | 'md-doc';
  breaks?: boolean;
}

interface HastNode {
  type: string;
  tagName?: string;
  value?: string;
  properties?: { className?: unknown };
  children?: HastNode[];
}

/** The source of a fenced "mermaid" block, or null for any other preformatted block. */
function mermaidSource(pre: HastNode | undefined): string | null {
  const only = pre?.children?.length === 1 ? pre.children[0] : undefined;
  if (!only || only.type !== 'element' || only.tagName !== 'code') return null;
  const classes = only.properties?.className;
  if (!Array.isArray(classes) || !classes.includes('language-mermaid')) return null;
  const parts = only.children ?? [];
  if (!parts.every((part) => part.type === 'text')) return null;
  return parts
    .map((part) => part.value ?? '')
    .join('')
    .replace(/\n$/, '');
}

const components: Components = {
  a: ({ node: _node, ...props }) => <a {...props} target="_blank" rel="noreferrer" />,
  table: ({ node: _node, ...props }) => (
    <div className="md-table-wrap">
      <table {...props} />
    </div>
  ),
  pre: ({ node, ...props }) => {
    const source = mermaidSource(node as HastNode | undefined);
    return source === null ? <pre {...props} /> : <MermaidDiagram source={source} />;
  },
};

const gfmOnly = [remarkGfm];
const gfmWithBreaks = [remarkGfm, remarkHardBreaks];

// Raw HTML in the text reaches the renderer as "raw" nodes, which react-markdown
// turns into plain text (no rehype-raw here), so markup is shown, never run.
// The URL transform keeps http(s), irc(s), mailto, xmpp and relative addresses
// and empties anything else (javascript:, data:, vbscript:, ...).
export function MarkdownView({ text, variant, breaks = false }: MarkdownViewProps) {
  return (
    <div className={variant ? `md ${variant}` : 'md'}>
      <Markdown
        remarkPlugins={breaks ? gfmWithBreaks : gfmOnly}
        urlTransform={defaultUrlTransform}
        components={components}
      >
        {text}
      </Markdown>
    </div>
  );
}
