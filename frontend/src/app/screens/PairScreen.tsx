import { Button, Result } from 'antd';

export interface PairScreenProps {
  onPaired: () => void;
  onOpenSettings: () => void;
}

export function PairScreen({ onOpenSettings }: PairScreenProps) {
  return (
    <Result
      className="corvela-placeholder"
      title="This browser has no device token"
      subTitle="On the machine that runs corvela, make token prints one; paste it in Settings."
      extra={
        <Button type="primary" onClick={onOpenSettings}>
          Settings
        </Button>
      }
    />
  );
}
