import { useEffect, useRef, useState } from 'react';
import { App } from 'antd';
import { describeError, getPrd, listPrds, type Prd } from '../api/client';
import { usePoll } from '../ticket/usePoll';

const PRD_POLL_MS = 3000;

export interface PrdsState {
  /** null until the first answer. */
  prds: Prd[] | null;
  /** The open PRD with its document, or null when none is open or it is not loaded. */
  detail: Prd | null;
  /** Loads again with failures reported. */
  reload: () => void;
}

/**
 * The PRD list, at once with failures reported whenever the open PRD changes,
 * then every 3 s silently; with a PRD open, its detail after each list answer.
 */
export function usePrds(openId: number | null, closePrd: () => void): PrdsState {
  const { message } = App.useApp();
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
          message.error('PRD not found');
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
        message.error(describeError(error));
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
    true,
    [openId],
  );

  return { prds, detail, reload: () => load(true) };
}
