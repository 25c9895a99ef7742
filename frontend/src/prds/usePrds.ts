import { useEffect, useRef, useState } from 'react';
import { getPrd, listPrds, patchPrd, type Prd } from '../api/client';
import { PRD_POLL_MS } from '../shared/intervals';
import { usePoll } from '../shared/usePoll';
import { useToasts } from '../shared/useToasts';

export interface PrdsState {
  /** null until the first answer. */
  prds: Prd[] | null;
  /** The open PRD with its document, or null when none is open or it is not loaded. */
  detail: Prd | null;
  /** Starts processing a PRD; the list is loaded again (failures reported) whether or not the service agreed. */
  process: (id: number) => Promise<void>;
}

/**
 * The PRD list, at once with failures reported whenever the open PRD changes,
 * then every 3 s silently; with a PRD open, its detail after each list answer.
 */
export function usePrds(openId: number | null, closePrd: () => void): PrdsState {
  const toasts = useToasts();
  const [prds, setPrds] = useState<Prd[] | null>(null);
  const [detail, setDetail] = useState<Prd | null>(null);
  const openNow = useRef(openId);
  openNow.current = openId;
  const close = useRef(closePrd);
  close.current = closePrd;
  const reportNext = useRef(true);

  const load = (report: boolean) => {
    const id = openId;
    listPrds().then(
      (list) => {
        if (openNow.current !== id) return;
        setPrds(list);
        if (id === null) return;
        const listed = list.find((p) => p.id === id);
        if (!listed) {
          setDetail(null);
          toasts.error('PRD not found');
          close.current();
          return;
        }
        getPrd(id).then(
          (full) => {
            if (openNow.current === id) setDetail(full);
          },
          () => {
            if (openNow.current === id) setDetail(listed);
          },
        );
      },
      (error: unknown) => {
        if (!report || openNow.current !== id) return;
        toasts.failure(error);
        setPrds([]);
      },
    );
  };

  useEffect(() => {
    reportNext.current = true;
    if (openId === null) setDetail(null);
  }, [openId]);

  usePoll(
    () => {
      load(reportNext.current);
      reportNext.current = false;
    },
    PRD_POLL_MS,
    { restartOn: [openId] },
  );

  const process = async (id: number) => {
    try {
      await patchPrd(id, { status: 'running' });
    } catch (error) {
      toasts.failure(error);
    }
    load(true);
  };

  return { prds, detail, process };
}
