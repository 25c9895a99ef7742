// Work to redo when the page comes back into view: the window restored, the
// tab shown again, the phone unlocked. What it shows may have changed while
// nobody looked, and a hidden page may have missed the change altogether.
import { useEffect, useRef } from 'react';

/** Calls the latest `task` each time the page turns visible. */
export function useVisibleAgain(task: () => void, doc: Document = document): void {
  const latest = useRef(task);
  latest.current = task;
  useEffect(() => {
    const onChange = () => {
      if (doc.visibilityState === 'visible') latest.current();
    };
    doc.addEventListener('visibilitychange', onChange);
    return () => doc.removeEventListener('visibilitychange', onChange);
  }, [doc]);
}
