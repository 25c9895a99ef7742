import { act, cleanup, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const mermaid = vi.hoisted(() => ({
  render: vi.fn<(id: string, text: string) => Promise<{ svg: string }>>(),
  load: vi.fn(),
}));
vi.mock('./mermaidLoader', () => ({ loadMermaid: mermaid.load }));

import { MarkdownView } from './MarkdownView';

beforeEach(() => {
  mermaid.render.mockReset();
  mermaid.load.mockReset();
  mermaid.load.mockResolvedValue({ render: mermaid.render });
});
afterEach(cleanup);

const view = (text: string, props: { breaks?: boolean; variant?: 'md-compact' | 'md-doc' } = {}) =>
  render(<MarkdownView text={text} {...props} />).container.firstElementChild as HTMLElement;

describe('MarkdownView sanitising', () => {
  it.each([
    ['[x](javascript:alert(1))', 'a', 'href'],
    ['[x](JavaScript:alert(1))', 'a', 'href'],
    ['[x](data:text/html;base64,PHNjcmlwdD4=)', 'a', 'href'],
    ['[x](vbscript:msgbox)', 'a', 'href'],
    ['![i](data:image/png;base64,AAAA)', 'img', 'src'],
    ['![i](javascript:alert(1))', 'img', 'src'],
  ])('empties the address of %s', (text, tag, attribute) => {
    const element = view(text).querySelector(tag)!;
    expect(element.getAttribute(attribute) ?? '').toBe('');
  });

  it.each([
    'https://example.com/a?b=c#d',
    'http://example.com',
    'mailto:someone@example.com',
    'irc://irc.example.net/chan',
    'ircs://irc.example.net/chan',
    'xmpp:someone@example.com',
    '/relative/path',
    'other.md',
    '#anchor',
    'page?x=a:b',
  ])('keeps the address %s', (href) => {
    expect(view(`[x](${href})`).querySelector('a')!.getAttribute('href')).toBe(href);
  });

  it('shows raw html as literal text and never creates its elements', () => {
    const root = view('<script>alert(1)</script>\n\nbefore <b onclick="x()">bold</b> <img src=x onerror="y()"> after');
    expect(root.querySelector('script, b, img')).toBeNull();
    expect(root.textContent).toContain('<script>alert(1)</script>');
    expect(root.textContent).toContain('<b onclick="x()">bold</b>');
    expect(root.textContent).toContain('<img src=x onerror="y()">');
  });

  it('opens every link in a new tab without a referrer', () => {
    const links = view('[a](https://a.example) and https://b.example').querySelectorAll('a');
    expect(links).toHaveLength(2);
    for (const link of links) {
      expect(link.getAttribute('target')).toBe('_blank');
      expect(link.getAttribute('rel')).toBe('noreferrer');
    }
  });
});

describe('MarkdownView layout', () => {
  it('uses the md class plus the variant', () => {
    expect(view('x').className).toBe('md');
    expect(view('x', { variant: 'md-doc' }).className).toBe('md md-doc');
  });

  it('wraps each table so it scrolls sideways, and renders the other gfm parts', () => {
    const root = view('| a | b |\n|---|---|\n| 1 | 2 |\n\n~~gone~~\n\n- [x] done\n\nnote[^1]\n\n[^1]: foot');
    expect(root.querySelector('.md-table-wrap > table')).not.toBeNull();
    expect(root.querySelector('del')?.textContent).toBe('gone');
    expect(root.querySelector('input[type="checkbox"]')).not.toBeNull();
    expect(root.querySelector('section[data-footnotes]')).not.toBeNull();
  });
});

describe('MarkdownView line breaks', () => {
  const text = 'first line\nsecond line';

  it('keeps one paragraph by default', () => {
    const root = view(text);
    expect(root.querySelectorAll('p')).toHaveLength(1);
    expect(root.querySelector('br')).toBeNull();
  });

  it('turns every single line break into a hard break when asked, at any depth', () => {
    const root = view(
      'a\nb\n\n> quoted\n> twice\n\n- item *one\ntwo*\n  more\n\n| h |\n|---|\n| c |\n\n```\ncode\nstays\n```',
      { breaks: true },
    );
    const html = (selector: string) => root.querySelector(selector)!.innerHTML.replace(/\n/g, '');
    expect(html('p')).toBe('a<br>b');
    expect(html('blockquote p')).toBe('quoted<br>twice');
    expect(html('li em')).toBe('one<br>two');
    expect(root.querySelector('li')!.querySelectorAll('br')).toHaveLength(2);
    expect(root.querySelector('pre code')!.textContent).toBe('code\nstays\n');
  });
});

describe('MarkdownView mermaid blocks', () => {
  const fence = (body: string, lang = 'mermaid') => '```' + lang + '\n' + body + '\n```';

  it('shows the source while drawing, then the svg at its natural width', async () => {
    let finish!: (value: { svg: string }) => void;
    mermaid.render.mockReturnValue(new Promise((resolve) => (finish = resolve)));
    const root = view(fence('graph LR\n  A --> B'));
    await act(async () => {});
    expect(root.querySelector('pre.md-mermaid-source > code.language-mermaid')!.textContent).toBe('graph LR\n  A --> B');
    const [id, source] = mermaid.render.mock.calls[0];
    expect(id).toMatch(/^mermaid-[A-Za-z0-9]+$/);
    expect(source).toBe('graph LR\n  A --> B');
    await act(async () => finish({ svg: `<svg id="${id}" width="100%" style="max-width: 420px;"></svg>` }));
    expect(root.querySelector('.md-mermaid-source')).toBeNull();
    const svg = root.querySelector('.md-mermaid > svg')!;
    expect(svg.getAttribute('width')).toBe('420');
    expect(svg.getAttribute('style')).toBe('max-width:none');
  });

  it('keeps the source under the failure line when drawing fails, and the rest renders', async () => {
    mermaid.render.mockRejectedValue(new Error('Parse error on line 1'));
    const root = view(`# Title\n\n${fence('graph ??? --')}\n\nafter`);
    await act(async () => {});
    expect(root.querySelector('.md-mermaid-error')!.textContent).toBe('This diagram could not be drawn.');
    expect(root.querySelector('.md-mermaid-source code')!.textContent).toBe('graph ??? --');
    expect(root.querySelector('h1')!.textContent).toBe('Title');
    expect(root.querySelector('p')!.textContent).toBe('after');
  });

  it('shows the failure line when the library cannot be loaded', async () => {
    mermaid.load.mockRejectedValue(new Error('chunk failed'));
    const root = view(fence('graph LR\nA-->B'));
    await act(async () => {});
    expect(root.querySelector('.md-mermaid-error')).not.toBeNull();
  });

  it('gives two diagrams different ids', async () => {
    mermaid.render.mockResolvedValue({ svg: '<svg></svg>' });
    view(`${fence('graph LR\nA-->B')}\n\n${fence('graph LR\nC-->D')}`);
    await act(async () => {});
    const ids = mermaid.render.mock.calls.map(([id]) => id);
    expect(new Set(ids).size).toBe(2);
  });

  it('drops a result that arrives after the view has gone', async () => {
    let finish!: (value: { svg: string }) => void;
    mermaid.render.mockReturnValue(new Promise((resolve) => (finish = resolve)));
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { unmount } = render(<MarkdownView text={fence('graph LR\nA-->B')} />);
    await act(async () => {});
    unmount();
    await act(async () => finish({ svg: '<svg></svg>' }));
    expect(errors).not.toHaveBeenCalled();
    errors.mockRestore();
  });

  it('renders again when the text changes', async () => {
    mermaid.render.mockImplementation(async (_id, text) => ({ svg: `<svg data-src="${text.length}"></svg>` }));
    const { rerender, container } = render(<MarkdownView text={fence('graph LR\nA-->B')} />);
    await act(async () => {});
    rerender(<MarkdownView text={fence('graph LR\nA-->B-->C')} />);
    await act(async () => {});
    expect(mermaid.render).toHaveBeenLastCalledWith(expect.any(String), 'graph LR\nA-->B-->C');
    expect(container.querySelector('.md-mermaid svg')!.getAttribute('data-src')).toBe('18');
  });

  it.each([
    ['another language', fence('graph LR\nA-->B', 'js')],
    ['no language', fence('graph LR\nA-->B', '')],
    ['an indented code block', '    graph LR\n    A-->B'],
  ])('treats a block with %s as ordinary code', async (_why, text) => {
    const root = view(text);
    await act(async () => {});
    expect(mermaid.load).not.toHaveBeenCalled();
    expect(root.querySelector('pre > code')!.textContent).toBe('graph LR\nA-->B\n');
  });
});
