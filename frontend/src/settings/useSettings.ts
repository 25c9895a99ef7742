// The service's settings as the Settings page's cards share them: loaded on
// opening and after a token passes its test, and changed one field at a time.
// One copy for every card, so a save never sends back a field another card
// has changed since.
import { useCallback, useRef, useState } from 'react';
import { getSettings, putSettings, type Settings } from '../api/client';
import { usePoll } from '../shared/usePoll';
import { useToasts } from '../shared/useToasts';
import { withSetting } from './saveBody';

/** Saves one field, showing `confirmation` (when given) once saved; resolves whether it was saved. */
export type Pick = (field: string, value: string, confirmation?: string) => Promise<boolean>;

export function useSettings() {
  const toasts = useToasts();
  const [settings, setSettings] = useState<Settings | null>(null);
  const [saving, setSaving] = useState(false);
  // Read synchronously: two picks can come before a re-render.
  const savingNow = useRef(false);

  const load = useCallback(() => {
    getSettings().then(setSettings, () => undefined);
  }, []);
  usePoll(load, null);

  /** Nothing is sent while unloaded, while saving, or for the value already saved. */
  const pick = useCallback<Pick>(
    (field, value, confirmation) => {
      if (settings === null || savingNow.current || settings[field] === value) return Promise.resolve(false);
      savingNow.current = true;
      setSaving(true);
      return putSettings(withSetting(settings, field, value))
        .then(
          (stored) => {
            setSettings(stored);
            if (confirmation) toasts.success(confirmation);
            return true;
          },
          (error: unknown) => {
            toasts.failure(error);
            return false;
          },
        )
        .finally(() => {
          savingNow.current = false;
          setSaving(false);
        });
    },
    [settings, toasts],
  );

  return { settings, saving, pick, reload: load };
}
