// For now only the device token: paste it, keep it, and check it against the API.
import { useState } from 'react';
import { Alert, App, Button, Card, Input, Space, Typography } from 'antd';
import { ApiError, describeError, listTickets, readToken, storeToken } from '../../api/client';

export interface SettingsScreenProps {
  tokenRejected: boolean;
  onTokenSaved: () => void;
}

export function SettingsScreen({ tokenRejected, onTokenSaved }: SettingsScreenProps) {
  const { message } = App.useApp();
  const [token, setToken] = useState(readToken);
  const [checking, setChecking] = useState(false);

  const save = async () => {
    storeToken(token.trim());
    setChecking(true);
    try {
      await listTickets();
      message.success('connected');
      onTokenSaved();
    } catch (error) {
      message.error(error instanceof ApiError && error.status === 401 ? 'the API rejected that token' : describeError(error));
    } finally {
      setChecking(false);
    }
  };

  return (
    <Card title="Device token" className="corvela-settings">
      <Space direction="vertical" style={{ width: '100%' }}>
        {tokenRejected && <Alert type="error" showIcon message="the API rejected the stored token — paste a new one" />}
        <Typography.Text type="secondary">
          The token this board sends to the corvela service. On the machine that runs the service, make token prints it.
        </Typography.Text>
        <Input.Password
          aria-label="device token"
          value={token}
          onChange={(event) => setToken(event.target.value)}
          onPressEnter={save}
        />
        <Button type="primary" loading={checking} onClick={save}>
          Save
        </Button>
      </Space>
    </Card>
  );
}
