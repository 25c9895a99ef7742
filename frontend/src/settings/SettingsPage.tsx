// Settings: this browser's device token, and the service-wide voice choices.
import { useMemo } from 'react';
import { CHOICE_GROUPS } from './choices';
import { ChoiceCard } from './ChoiceCard';
import { sileroModelHost } from './modelHost';
import { TokenCard } from './TokenCard';
import { useVoiceSettings } from './useVoiceSettings';
import './settings.css';

export interface SettingsPageProps {
  /** A request was answered 401 since the last saved token. */
  authError: boolean;
  onSaved: () => void;
}

export function SettingsPage({ authError, onSaved }: SettingsPageProps) {
  const { settings, saving, pick, reload } = useVoiceSettings();
  const noteContext = useMemo(() => ({ modelHost: sileroModelHost() }), []);
  return (
    <div className="corvela-settings">
      <TokenCard authError={authError} onSaved={onSaved} onConnected={reload} />
      {CHOICE_GROUPS.map((group) => (
        <ChoiceCard
          key={group.field}
          group={group}
          settings={settings}
          disabled={saving || settings === null}
          onPick={pick}
          noteContext={noteContext}
        />
      ))}
    </div>
  );
}
