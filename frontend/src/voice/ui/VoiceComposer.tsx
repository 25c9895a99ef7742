// The bottom of the Voice page: the Typing tab (box, dictation, send) and the
// Voice tab (the talk pill), with the session's status and the mute buttons
// beside the tabs.
import { memo, type KeyboardEvent } from 'react';
import { AudioMutedOutlined, AudioOutlined, LoadingOutlined, MutedOutlined, SendOutlined, SoundOutlined } from '@ant-design/icons';
import { Button, Input, Tabs, Typography } from 'antd';
import type { DictationState } from '../session/dictation';
import { PHASES, type Mode, type Phase } from '../session/phases';
import { TalkButton } from './TalkButton';

export interface VoiceComposerProps {
  mode: Mode;
  onModeChange: (mode: Mode) => void;
  /** Replies are not read out loud. */
  muted: boolean;
  onToggleMute: () => void;
  micMuted: boolean;
  onToggleMicMute: () => void;
  phase: Phase;
  level: number;
  onToggleSession: () => void;
  draft: string;
  onDraftChange: (draft: string) => void;
  onSend: () => void;
  dictation: DictationState;
  dictationSeconds: number;
  onToggleDictation: () => void;
}

/** Seconds as m:ss. */
export const minutesSeconds = (seconds: number) => `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, '0')}`;

function DictationStatus({ state, seconds }: { state: DictationState; seconds: number }) {
  if (state === 'starting') return <Typography.Text type="secondary">opening the mic…</Typography.Text>;
  if (state === 'recording') return <Typography.Text type="danger">recording {minutesSeconds(seconds)}</Typography.Text>;
  return <Typography.Text type="secondary">transcribing…</Typography.Text>;
}

// Memoised: a turn added to the conversation above leaves the composer alone.
export const VoiceComposer = memo(function VoiceComposer(props: VoiceComposerProps) {
  const { mode, phase, muted, micMuted, dictation, draft } = props;
  const recording = dictation === 'recording';

  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key !== 'Enter' || event.shiftKey || event.nativeEvent.isComposing) return;
    event.preventDefault();
    props.onSend();
  };

  const status =
    mode === 'text' && dictation !== 'idle' ? (
      <DictationStatus state={dictation} seconds={props.dictationSeconds} />
    ) : mode === 'text' && phase !== 'off' ? (
      <Typography.Text type="secondary">{PHASES[phase].label}</Typography.Text>
    ) : null;

  const extra = (
    <div className="corvela-composer-extra">
      {status}
      {mode === 'voice' && phase !== 'off' && (
        <Button
          type="text"
          danger={micMuted}
          icon={micMuted ? <AudioMutedOutlined /> : <AudioOutlined />}
          title={micMuted ? 'The microphone is muted' : 'corvela is listening'}
          aria-label={micMuted ? 'Unmute the microphone' : 'Mute the microphone'}
          aria-pressed={micMuted}
          onClick={props.onToggleMicMute}
        />
      )}
      <Button
        type="text"
        icon={muted ? <MutedOutlined /> : <SoundOutlined />}
        title={muted ? 'Replies are silent' : 'Replies are read out loud'}
        aria-label={muted ? 'Unmute spoken replies' : 'Mute spoken replies'}
        aria-pressed={muted}
        onClick={props.onToggleMute}
      />
    </div>
  );

  const typing = (
    <div className="corvela-composer-typing">
      <Input.TextArea
        value={draft}
        onChange={(event) => props.onDraftChange(event.target.value)}
        onKeyDown={onKeyDown}
        placeholder={recording ? 'Listening — tap the square when you are done' : 'Type to corvela'}
        aria-label="Message"
        enterKeyHint="send"
        autoSize={{ minRows: 1, maxRows: 5 }}
      />
      <Button
        shape="circle"
        danger={recording}
        disabled={dictation === 'starting'}
        loading={dictation === 'transcribing'}
        icon={
          dictation === 'starting' ? (
            <LoadingOutlined />
          ) : recording ? (
            <span className="corvela-dictation-square" />
          ) : dictation === 'transcribing' ? undefined : (
            <AudioOutlined />
          )
        }
        title={recording ? 'Stop recording and transcribe' : 'Record and transcribe into the box'}
        aria-label={recording ? 'Stop recording' : 'Record a message'}
        aria-pressed={recording}
        aria-busy={dictation === 'transcribing'}
        onClick={props.onToggleDictation}
      />
      <Button
        type="primary"
        shape="circle"
        icon={<SendOutlined />}
        aria-label="Send"
        disabled={draft.trim() === ''}
        onClick={props.onSend}
      />
    </div>
  );

  return (
    <div className="corvela-composer">
      <Tabs
        size="small"
        activeKey={mode}
        onChange={(key) => props.onModeChange(key === 'text' ? 'text' : 'voice')}
        tabBarExtraContent={{ right: extra }}
        items={[
          { key: 'text', label: 'Typing', children: typing },
          {
            key: 'voice',
            label: 'Voice',
            children: (
              <TalkButton phase={phase} level={props.level} micMuted={micMuted} onToggle={props.onToggleSession} />
            ),
          },
        ]}
      />
    </div>
  );
});
