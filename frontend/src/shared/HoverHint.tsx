// A tooltip that costs nothing until the pointer first reaches its element: a
// list of many items with hints then carries no idle pop-up triggers, and the
// tooltip's code loads with its first use.
import { cloneElement, useState, type ReactElement, type ReactNode } from 'react';
import { onDemand } from './onDemand';

const hintPopup = onDemand<{ title: ReactNode; children: ReactElement }>(
  () => import('./HintPopup').then((module) => module.HintPopup),
  { fallback: (props) => props.children },
);

/** `children` must pass mouse-enter handlers and a ref on to its element. */
export function HoverHint({ title, children }: { title: ReactNode; children: ReactElement }) {
  const [armed, setArmed] = useState(false);
  if (armed) return <hintPopup.Component title={title}>{children}</hintPopup.Component>;
  return cloneElement(children, { onMouseEnter: () => setArmed(true) });
}
