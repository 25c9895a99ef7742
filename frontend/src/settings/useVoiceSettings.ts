// The service's settings as the voice choices use them: loaded on opening and
// after a token passes its test, and changed one pick at a time.
import { useCallback, useRef, useState } from 'react';
import { getSettings, putSettings, type Settings } from '../api/client';
import { usePoll } from '../shared/usePoll';
import { useToasts } from '../shared/useToasts';
import { withSetting } from './saveBody';

export function useVoiceSettings() {
  const toasts = useToasts();
  const [settings, setSettings] = useState<Settings | null>(null);
  const [saving, setSaving] = useState(false);
  // Read synchronously: two picks can come before a re-render.
  const savingNow = useRef(false);

  const load = useCallback(() => {
    getSettings().then(setSettings, () => undefined);
  }, []);
  usePoll(load, null);

  /** Saves `value` for `field` and shows `confirmation`; nothing while unloaded, saving, or already saved. */
  const pick = useCallback(
    (field: string, value: string, confirmation: string) => {
      if (settings === null || savingNow.current || settings[field] === value) return;
      savingNow.current = true;
      setSaving(true);
      putSettings(withSetting(settings, field, value))
        .then((stored) => {
          setSettings(stored);
          toasts.success(confirmation);
        }, toasts.failure)
        .finally(() => {
          savingNow.current = false;
          setSaving(false);
        });
    },
    [settings, toasts],
  );

  return { settings, saving, pick, reload: load };
}
