// Where phones on this network reach the board, as the service answers it:
// asked on opening, and after the address changes asked again until the
// service's listener has followed — it looks about once a second — or a few
// seconds have passed; then the card is left as last answered.
import { useCallback, useRef, useState } from 'react';
import { describeError, getNetwork, type Network } from '../api/client';
import { NETWORK_FOLLOW_FOR_MS, NETWORK_FOLLOW_MS } from '../shared/intervals';
import { usePoll } from '../shared/usePoll';
import { useToasts } from '../shared/useToasts';

/** Whether the listener is done with `address`: open there or failing to, or closed for ''. */
export const followed = (answer: Network, address: string) =>
  answer.lan_address === address && (address === '' || answer.listening || answer.error !== '');

interface Round {
  address: string;
  asked: number;
  done: boolean;
}

const MAX_ASKS = NETWORK_FOLLOW_FOR_MS / NETWORK_FOLLOW_MS;

export function useNetwork() {
  const toasts = useToasts();
  const [network, setNetwork] = useState<Network | null>(null);
  const [failure, setFailure] = useState('');
  // A new object for every change, so that each one starts its own round of asking.
  const [round, setRound] = useState<Round | null>(null);
  const latest = useRef<Round | null>(null);

  const take = useCallback((answer: Network) => {
    setNetwork(answer);
    setFailure('');
  }, []);

  const load = useCallback(() => {
    getNetwork().then(take, (error: unknown) => setFailure(describeError(error)));
  }, [take]);
  usePoll(load, null);

  const finish = useCallback((ended: Round) => {
    ended.done = true;
    setRound((current) => (current === ended ? null : current));
  }, []);

  usePoll(
    () => {
      if (round === null || round.done) return;
      if (round.asked > MAX_ASKS) {
        finish(round);
        return;
      }
      round.asked += 1;
      getNetwork().then(
        (answer) => {
          // An answer to an earlier round must not undo what a later one showed.
          if (latest.current !== round) return;
          take(answer);
          if (round.done || !followed(answer, round.address)) return;
          finish(round);
          if (answer.listening) toasts.success(`phones can reach the board at ${answer.board_url}`);
        },
        () => undefined,
      );
    },
    NETWORK_FOLLOW_MS,
    { active: round !== null, restartOn: [round] },
  );

  /** Asks again until the listener follows the address just saved. */
  const follow = useCallback((address: string) => {
    const next = { address, asked: 0, done: false };
    latest.current = next;
    setRound(next);
  }, []);

  return { network, failure, following: round !== null, follow, reload: load };
}
