// Settings: this browser's device token, phones on this network, and the
// service-wide voice choices.
import { useCallback, useMemo } from 'react';
import { CHOICE_GROUPS } from './choices';
import { ChoiceCard } from './ChoiceCard';
import { LanCard } from './LanCard';
import { sileroModelHost } from './modelHost';
import { TokenCard } from './TokenCard';
import { useNetwork } from './useNetwork';
import { useSettings } from './useSettings';
import { useSpeechEngines } from './useSpeechEngines';
import './settings.css';

export interface SettingsPageProps {
  /** A request was answered 401 since the last saved token. */
  authError: boolean;
  onSaved: () => void;
}

export function SettingsPage({ authError, onSaved }: SettingsPageProps) {
  const { settings, saving, pick, reload } = useSettings();
  const network = useNetwork();
  const engines = useSpeechEngines();
  const noteContext = useMemo(() => ({ modelHost: sileroModelHost() }), []);
  const reloadNetwork = network.reload;
  const reloadEngines = engines.reload;
  const onConnected = useCallback(() => {
    reload();
    reloadNetwork();
    reloadEngines();
  }, [reload, reloadNetwork, reloadEngines]);
  return (
    <div className="corvela-settings">
      <TokenCard authError={authError} onSaved={onSaved} onConnected={onConnected} />
      <LanCard
        settings={settings}
        saving={saving}
        onPick={pick}
        network={network.network}
        failure={network.failure}
        following={network.following}
        onSaved={network.follow}
      />
      {CHOICE_GROUPS.map((group) => (
        <ChoiceCard
          key={group.field}
          group={group}
          settings={settings}
          disabled={saving || settings === null}
          onPick={pick}
          noteContext={noteContext}
          speech={engines.speech}
        />
      ))}
    </div>
  );
}
