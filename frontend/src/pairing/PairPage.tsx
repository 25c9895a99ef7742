// The page a pairing link opens on the phone: name the device and redeem the
// code for a token of its own.
import { Alert, Button, Card, Form, Input, Typography } from 'antd';
import { usePairRedeem } from './usePairRedeem';
import './pairing.css';

const { Paragraph, Text } = Typography;

export interface PairPageProps {
  onPaired: () => void;
  onOpenSettings: () => void;
}

export function PairPage({ onPaired, onOpenSettings }: PairPageProps) {
  const code = new URLSearchParams(window.location.search).get('code');
  return (
    <Card title="Pair this device" className="corvela-pair-page">
      {code ? (
        <PairForm code={code} onPaired={onPaired} />
      ) : (
        <>
          <Alert
            type="warning"
            showIcon
            message="No pairing code in this link"
            description="Show a pairing code with the pairing card on the desktop's Setup page and scan its QR code with this device. The desktop itself needs no code: `make token` run on that machine prints a token to paste into Settings."
          />
          <Button type="link" className="corvela-pair-settings" onClick={onOpenSettings}>
            Open Settings
          </Button>
        </>
      )}
    </Card>
  );
}

function PairForm({ code, onPaired }: { code: string; onPaired: () => void }) {
  const { redeeming, redeem } = usePairRedeem(code, onPaired);
  return (
    <>
      <Form layout="vertical" onFinish={({ name }: { name?: string }) => redeem(name ?? '')}>
        <Form.Item name="name" label="Name this device" extra="How it appears in the device list on the desktop. Optional.">
          <Input placeholder="phone" autoComplete="off" autoCorrect="off" spellCheck={false} />
        </Form.Item>
        <Form.Item>
          <Button type="primary" htmlType="submit" loading={redeeming}>
            Pair
          </Button>
        </Form.Item>
      </Form>
      <Paragraph type="secondary">
        The code <Text code>{code}</Text> works once and expires a few minutes after it was shown.
      </Paragraph>
    </>
  );
}
