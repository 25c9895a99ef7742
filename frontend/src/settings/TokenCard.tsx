// This browser's device token: the notice after a 401, the field, Save (which
// tests the token) and Clear.
import { useId } from 'react';
import { Alert, Button, Card, Form, Input, Space, Typography } from 'antd';
import { useToken } from './useToken';

const { Paragraph, Text } = Typography;

export interface TokenCardProps {
  authError: boolean;
  onSaved: () => void;
  /** The saved token passed its test. */
  onConnected: () => void;
}

export function TokenCard({ authError, onSaved, onConnected }: TokenCardProps) {
  const { token, setToken, testing, save, clear } = useToken(onSaved, onConnected);
  const fieldId = useId();
  return (
    <Card title="Auth token">
      {authError && (
        <Alert
          type="error"
          showIcon
          className="corvela-token-rejected"
          message="The API rejected this device's token"
          description="corvela answered 401. Either this device was revoked — pair it again from the desktop — or the token is wrong: run `make token` on the machine running the API and paste what it prints."
        />
      )}
      <Form layout="vertical" onFinish={save}>
        <Form.Item
          label="Token"
          htmlFor={fieldId}
          extra="`make token` on the machine running the API. Stored in this browser only. Other devices get their own by scanning the code on Setup."
        >
          <Input.Password
            id={fieldId}
            value={token}
            onChange={(event) => setToken(event.target.value)}
            placeholder="the local device's token"
            autoComplete="current-password"
            autoCapitalize="off"
            autoCorrect="off"
            spellCheck={false}
          />
        </Form.Item>
        <Space>
          <Button type="primary" htmlType="submit" loading={testing}>
            Save
          </Button>
          <Button onClick={clear}>Clear</Button>
        </Space>
      </Form>
      <Paragraph type="secondary" className="corvela-token-sent-as">
        Sent as <Text code>Authorization: Bearer …</Text> on every <Text code>/api</Text> request.
      </Paragraph>
    </Card>
  );
}
