import { Alert } from 'antd';
import type { Check } from '../api/client';
import { InAppLink } from '../shared/InAppLink';

export interface BlockerBannerProps {
  blockers: Check[];
  onOpenSetup: () => void;
  onClose: () => void;
}

export function BlockerBanner({ blockers, onOpenSetup, onClose }: BlockerBannerProps) {
  return (
    <Alert
      className="corvela-blocker-banner"
      type="warning"
      showIcon
      closable
      onClose={onClose}
      message="corvela cannot run a ticket yet"
      description={
        <>
          {blockers.map((blocker) => blocker.detail).join(' ')}{' '}
          <InAppLink href="/setup" onOpen={onOpenSetup}>
            Open setup
          </InAppLink>
        </>
      }
    />
  );
}
