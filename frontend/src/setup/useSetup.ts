// The setup page's data: the settings (for the working directory), the
// machine's checks, local and network, and finishing setup.
import { useCallback, useRef, useState } from 'react';
import {
  completeOnboarding,
  getSettings,
  preflight,
  preflightNetwork,
  putSettings,
  type Check,
  type Onboarding,
  type Preflight,
  type Settings,
} from '../api/client';
import { withSetting } from '../settings/saveBody';
import { usePoll } from '../shared/usePoll';
import { useToasts } from '../shared/useToasts';
import { blockersOf } from './checks';

export function useSetup(onChecked: (blockers: Check[]) => void, onDone: (state: Onboarding) => void) {
  const toasts = useToasts();
  const [settings, setSettings] = useState<Settings | null>(null);
  const [local, setLocal] = useState<Preflight | null>(null);
  const [network, setNetwork] = useState<Check[] | null>(null);
  const [directory, setDirectory] = useState('');
  const [saving, setSaving] = useState(false);
  const [finishing, setFinishing] = useState(false);
  // Read synchronously by the handlers: Enter and the blur after it come before a re-render.
  const typed = useRef(false);
  const savingNow = useRef(false);
  const latestOnChecked = useRef(onChecked);
  latestOnChecked.current = onChecked;

  const takePreflight = useCallback((answer: Preflight) => {
    setLocal(answer);
    latestOnChecked.current(blockersOf(answer.checks));
    if (!typed.current) setDirectory(answer.working_dir_input);
  }, []);

  // Once on opening; the checks are never re-run on a timer.
  usePoll(() => {
    getSettings().then(setSettings, () => undefined);
    preflight().then(takePreflight, () => undefined);
    preflightNetwork().then(
      (answer) => setNetwork(answer.checks),
      () => setNetwork([]),
    );
  }, null);

  const type = useCallback((text: string) => {
    typed.current = true;
    setDirectory(text);
  }, []);

  const saveDirectory = useCallback(() => {
    const text = directory.trim();
    if (settings === null || savingNow.current || !text || text === settings.working_dir) return;
    savingNow.current = true;
    setSaving(true);
    putSettings(withSetting(settings, 'working_dir', text))
      .then((stored) => {
        setSettings(stored);
        setDirectory(stored.working_dir ?? text);
        toasts.success('working directory saved');
        return preflight().then(takePreflight);
      })
      .catch(toasts.failure)
      .finally(() => {
        savingNow.current = false;
        setSaving(false);
      });
  }, [directory, settings, takePreflight, toasts]);

  const finish = useCallback(() => {
    setFinishing(true);
    completeOnboarding()
      .then(onDone, toasts.failure)
      .finally(() => setFinishing(false));
  }, [onDone, toasts]);

  return {
    loaded: settings !== null,
    directory,
    type,
    saveDirectory,
    saving,
    local,
    network,
    blockers: local ? blockersOf(local.checks) : [],
    finish,
    finishing,
  };
}
