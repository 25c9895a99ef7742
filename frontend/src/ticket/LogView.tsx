import { useLayoutEffect, useRef } from 'react';
import { LogBlocks } from './logBlocks';

// A reader counts as following the log while less than this is left below the view.
const PIN_SLACK_PX = 40;

const style = {
  maxHeight: 400,
  overflow: 'auto',
  background: '#111',
  padding: 12,
  borderRadius: 6,
  fontSize: 12,
  lineHeight: '18px',
  margin: 0,
  whiteSpace: 'pre-wrap',
  overflowWrap: 'anywhere',
  wordBreak: 'break-word',
} as const;

/**
 * A run's output, following its end. The text is written straight into the
 * DOM: a log only grows, so a refresh appends the new tail instead of
 * replacing megabytes of text, and unchanged text costs nothing.
 */
export function LogView({ text }: { text: string }) {
  const view = useRef<HTMLPreElement>(null);
  const blocks = useRef<LogBlocks | null>(null);
  const shown = useRef<string | null>(null);
  const pinned = useRef(true);

  useLayoutEffect(() => {
    const pre = view.current;
    if (!pre || shown.current === text) return;
    blocks.current ??= new LogBlocks(pre);
    const previous = shown.current;
    if (previous && text.length > previous.length && text.startsWith(previous)) {
      blocks.current.append(text.slice(previous.length));
    } else {
      blocks.current.reset(text || '(no output yet)');
    }
    shown.current = text;
    if (pinned.current) pre.scrollTop = pre.scrollHeight;
  }, [text]);

  return (
    <pre
      ref={view}
      className="corvela-log"
      style={style}
      onScroll={(event) => {
        const pre = event.currentTarget;
        pinned.current = pre.scrollHeight - pre.scrollTop - pre.clientHeight < PIN_SLACK_PX;
      }}
    />
  );
}
