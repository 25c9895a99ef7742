// The pill of the Voice tab: starts and stops the session, says what the
// session is doing, and shows the microphone's level while it listens.
import type { KeyboardEvent } from 'react';
import { AudioMutedOutlined, AudioOutlined, LoadingOutlined } from '@ant-design/icons';
import { theme } from 'antd';
import { PHASES, type Phase, type PhaseColour } from '../session/phases';

export interface TalkButtonProps {
  phase: Phase;
  level: number;
  micMuted: boolean;
  onToggle: () => void;
}

const BARS = [1, 2, 3, 4, 5, 6, 7];

type Token = ReturnType<typeof theme.useToken>['token'];

export function phaseColour(colour: PhaseColour, token: Token): string {
  switch (colour) {
    case 'quaternary':
      return token.colorTextQuaternary;
    case 'warning':
      return token.colorWarning;
    case 'success':
      return token.colorSuccess;
    case 'info':
      return token.colorInfo;
    case 'purple':
      return token.purple;
  }
}

/** RMS to the meter's percentage: speech at about 0.25 fills it. */
export const levelPercent = (rms: number) => Math.min(100, rms * 400);


export function TalkButton({ phase, level, micMuted, onToggle }: TalkButtonProps) {
  const { token } = theme.useToken();
  const on = phase !== 'off';
  const mutedListening = micMuted && phase === 'listening';
  const text = mutedListening ? 'mic muted' : PHASES[phase].label;
  const label = on ? `${text} — tap to stop` : text;
  const colour = mutedListening ? token.colorTextQuaternary : phaseColour(PHASES[phase].colour, token);
  const metered = on && !micMuted && phase !== 'ready' && phase !== 'warming';
  const percent = levelPercent(level);
  const spinning = phase === 'connecting' || phase === 'reconnecting' || phase === 'warming';
  const icon = spinning ? (
    <LoadingOutlined />
  ) : micMuted ? (
    <AudioMutedOutlined />
  ) : (
    <AudioOutlined className={phase === 'hearing' ? 'corvela-talk-pulse' : undefined} />
  );

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key !== 'Enter' && event.key !== ' ') return;
    event.preventDefault();
    onToggle();
  };

  return (
    <div
      role="button"
      tabIndex={0}
      aria-pressed={on}
      aria-label={label}
      className={on ? 'corvela-talk corvela-talk-on' : 'corvela-talk'}
      style={on ? { borderColor: colour } : { background: token.colorPrimary, borderColor: token.colorPrimary }}
      onClick={onToggle}
      onKeyDown={onKeyDown}
    >
      {metered && <span className="corvela-talk-level" style={{ width: `${percent}%`, background: colour }} />}
      <span className="corvela-talk-icon" style={on ? { color: colour } : undefined}>
        {icon}
      </span>
      <span className="corvela-talk-text">{text}</span>
      {metered && (
        <span className="corvela-talk-bars" aria-hidden>
          {BARS.map((k) => (
            <span key={k} style={percent >= (k * 100) / 7 ? { background: colour } : undefined} />
          ))}
        </span>
      )}
      {on && <span className="corvela-talk-hint">tap to stop</span>}
    </div>
  );
}
