// The programs the service reports serving local speech with, asked on opening
// and after a token passes its test; undefined until it answers, and from a
// service that does not report them or cannot be asked.
import { useCallback, useState } from 'react';
import { features, type SpeechEngines } from '../api/client';
import { usePoll } from '../shared/usePoll';

export function useSpeechEngines() {
  const [speech, setSpeech] = useState<SpeechEngines | undefined>(undefined);
  const load = useCallback(() => {
    features().then((answer) => setSpeech(answer.speech), () => undefined);
  }, []);
  usePoll(load, null);
  return { speech, reload: load };
}
