// The Voice tab: a conversation with the service's agent, held by talking or
// by typing. The session lives as long as the page: leaving the tab ends it.
import { useCallback, useEffect, useState, useSyncExternalStore } from 'react';
import { Alert, Button, Typography } from 'antd';
import { browserSessionEnvironment } from '../session/browserEnvironment';
import { VoiceSession } from '../session/voiceSession';
import { ConversationView } from './ConversationView';
import { VoiceComposer } from './VoiceComposer';
import './voice.css';

export const TEXT_CANNOT_SPEAK = "this browser cannot speak — you'll see replies, not hear them";

export function VoicePage() {
  const [session] = useState(() => new VoiceSession(browserSessionEnvironment()));
  useEffect(() => {
    session.open();
    return () => session.close();
  }, [session]);
  const view = useSyncExternalStore(session.subscribe, session.snapshot);
  const watchPrepend = useCallback((watcher: () => void) => session.conversation.watchPrepend(watcher), [session]);

  return (
    <div className="corvela-voice">
      {view.banner && (
        <Alert
          key={view.banner.id}
          className="corvela-voice-banner"
          type={view.banner.error ? 'error' : 'warning'}
          message={view.banner.text}
          showIcon
          closable
          afterClose={session.dismissBanner}
        />
      )}
      {!view.canSpeak && (
        <Typography.Text type="secondary" className="corvela-voice-info">
          {TEXT_CANNOT_SPEAK}
        </Typography.Text>
      )}
      {view.turns.length > 0 && (
        <div className="corvela-voice-actions">
          <Button size="small" onClick={session.newConversation}>
            New conversation
          </Button>
        </div>
      )}
      <ConversationView
        turns={view.turns}
        awaiting={view.awaiting}
        dropped={view.dropped}
        loadingEarlier={view.loadingEarlier}
        sessionOn={view.phase !== 'off'}
        scrollToEnd={view.scrollToEnd}
        onPick={session.pick}
        onNearTop={session.loadEarlier}
        watchPrepend={watchPrepend}
      />
      <VoiceComposer
        mode={view.mode}
        onModeChange={session.setMode}
        muted={view.repliesMuted}
        onToggleMute={session.toggleRepliesMuted}
        micMuted={view.micMuted}
        onToggleMicMute={session.toggleMicMute}
        phase={view.phase}
        level={view.level}
        onToggleSession={session.toggleSession}
        draft={view.draft}
        onDraftChange={session.setDraft}
        onSend={session.send}
        dictation={view.dictation}
        dictationSeconds={view.dictationSeconds}
        onToggleDictation={session.toggleDictation}
      />
    </div>
  );
}
