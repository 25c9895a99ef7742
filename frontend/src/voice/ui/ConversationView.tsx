// The scrolling conversation: turn bubbles, the thinking indicator and the
// dropped-question notice. Earlier turns load when the list nears its top,
// and the reader stays on the same content while they go in above.
import { memo, useEffect, useLayoutEffect, useRef } from 'react';
import { WarningOutlined } from '@ant-design/icons';
import { Button, Typography } from 'antd';
import { MarkdownView } from '../../markdown/MarkdownView';
import type { ShownTurn } from '../session/conversation';
import { TEXT_DROPPED } from '../session/voiceSession';

/** How close to the top the list must be scrolled for the earlier turns to load. */
export const NEAR_TOP_PX = 400;

export const EMPTY_TEXT =
  "Ask what's in review, or file a ticket. It answers questions and files tickets — it cannot edit code.";

interface TurnBubbleProps {
  turn: ShownTurn;
  /** Options can be picked: the session is on and the reply has offered some. */
  enabled: boolean;
  onPick: (key: string, option: string) => void;
}

// Memoised: a new reply renders its own bubble, never the ones above it.
const TurnBubble = memo(function TurnBubble({ turn, enabled, onPick }: TurnBubbleProps) {
  if (turn.who === 'you') {
    return <div className="corvela-bubble corvela-bubble-you">{turn.text}</div>;
  }
  const options = turn.options ?? [];
  const answer = turn.answer ?? null;
  return (
    <div className="corvela-bubble corvela-bubble-agent">
      <MarkdownView text={turn.text} variant="md-compact" />
      {options.length > 0 && (
        <div className="corvela-bubble-options">
          {options.map((option) =>
            option === answer ? (
              <Button key={option} size="small" type="primary" className="corvela-option-picked" aria-disabled>
                {option}
              </Button>
            ) : (
              <Button
                key={option}
                size="small"
                disabled={!enabled || answer !== null}
                onClick={() => onPick(turn.key, option)}
              >
                {option}
              </Button>
            ),
          )}
        </div>
      )}
    </div>
  );
});

export interface ConversationViewProps {
  turns: readonly ShownTurn[];
  awaiting: boolean;
  dropped: boolean;
  loadingEarlier: boolean;
  sessionOn: boolean;
  scrollToEnd: number;
  onPick: (key: string, option: string) => void;
  onNearTop: () => void;
  /** Registers a call made just before earlier turns go in above; returns its removal. */
  watchPrepend: (watcher: () => void) => () => void;
}

export const ConversationView = memo(function ConversationView(props: ConversationViewProps) {
  const { turns, awaiting, dropped, loadingEarlier, sessionOn, scrollToEnd, onPick, onNearTop, watchPrepend } = props;
  const list = useRef<HTMLDivElement>(null);
  const beforePrepend = useRef<{ top: number; height: number } | null>(null);

  useEffect(
    () =>
      watchPrepend(() => {
        const element = list.current;
        if (element) beforePrepend.current = { top: element.scrollTop, height: element.scrollHeight };
      }),
    [watchPrepend],
  );

  useLayoutEffect(() => {
    const element = list.current;
    const before = beforePrepend.current;
    if (!element || !before) return;
    beforePrepend.current = null;
    element.scrollTop = before.top + (element.scrollHeight - before.height);
  }, [turns]);

  useLayoutEffect(() => {
    const element = list.current;
    if (element && scrollToEnd > 0) element.scrollTop = element.scrollHeight;
  }, [scrollToEnd]);

  const onScroll = () => {
    const element = list.current;
    if (element && element.scrollTop <= NEAR_TOP_PX) onNearTop();
  };

  const empty = turns.length === 0 && !awaiting && !dropped;
  return (
    <div className="corvela-conversation" ref={list} onScroll={onScroll}>
      {loadingEarlier && (
        <Typography.Text type="secondary" className="corvela-conversation-earlier">
          loading earlier turns…
        </Typography.Text>
      )}
      {empty && (
        <Typography.Text type="secondary" className="corvela-conversation-empty">
          {EMPTY_TEXT}
        </Typography.Text>
      )}
      {turns.map((turn) => (
        <TurnBubble key={turn.key} turn={turn} enabled={sessionOn && (turn.options?.length ?? 0) > 0} onPick={onPick} />
      ))}
      {dropped && (
        <div className="corvela-bubble corvela-bubble-agent corvela-bubble-dropped">
          <WarningOutlined />
          <span>{TEXT_DROPPED}</span>
        </div>
      )}
      {awaiting && (
        <div className="corvela-bubble corvela-bubble-agent corvela-thinking" role="status" aria-label="corvela is thinking">
          <span />
          <span />
          <span />
        </div>
      )}
    </div>
  );
});
