import type { ReactNode } from 'react';
import { Tooltip } from 'antd';

/**
 * A tooltip that also shows over a disabled button: disabled buttons get no
 * pointer events, so the hover is taken by a wrapper around it instead.
 */
export function DisabledTooltip({ title, children }: { title: ReactNode; children: ReactNode }) {
  return (
    <Tooltip title={title}>
      <span className="corvela-disabled-tip" style={{ display: 'inline-block', cursor: 'not-allowed' }}>
        <span style={{ display: 'inline-block', pointerEvents: 'none' }}>{children}</span>
      </span>
    </Tooltip>
  );
}
