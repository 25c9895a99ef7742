// The paired devices, with Revoke for an active one and Remove from list for a revoked one.
import { Button, Popconfirm, Spin, Tag, Typography } from 'antd';
import type { Device } from '../api/client';
import { lastSeenText } from './deviceTime';

const { Text } = Typography;

export interface DeviceListProps {
  devices: Device[] | null;
  /** Why the devices could not be loaded; shown only while there is no list. */
  failure: string;
  onRetry: () => void;
  onRevoke: (device: Device) => Promise<void>;
  onDismiss: (device: Device) => Promise<void>;
}

export function DeviceList({ devices, failure, onRetry, onRevoke, onDismiss }: DeviceListProps) {
  return (
    <section className="corvela-devices" aria-label="Paired devices">
      <Text strong>Paired devices</Text>
      {devices === null && failure ? (
        <div className="corvela-devices-failed">
          <Text type="danger">Could not load the devices: {failure}</Text>
          <Button size="small" onClick={onRetry}>
            Retry
          </Button>
        </div>
      ) : devices === null ? (
        <div className="corvela-devices-loading">
          <Spin size="small" />
        </div>
      ) : devices.length === 0 ? (
        <div className="corvela-devices-empty">
          <Text type="secondary">no devices</Text>
        </div>
      ) : (
        <ul className="corvela-device-list">
          {devices.map((device) => (
            <li key={device.id} className="corvela-device" data-device-id={device.id}>
              <div className="corvela-device-facts">
                <Text className="corvela-device-name">{device.name}</Text>
                {device.revoked_at !== null && <Tag color="red">revoked</Tag>}
                <Text type="secondary" className="corvela-device-seen">
                  {lastSeenText(device.last_seen_at)}
                </Text>
              </div>
              {device.revoked_at === null ? (
                <Popconfirm
                  title={`Revoke ${device.name}?`}
                  description="It stops working on its next request. It cannot be un-revoked — pair again for a new token."
                  okText="Revoke"
                  okButtonProps={{ danger: true }}
                  onConfirm={() => onRevoke(device)}
                >
                  <Button size="small" danger>
                    Revoke
                  </Button>
                </Popconfirm>
              ) : (
                <Button size="small" onClick={() => onDismiss(device)}>
                  Remove from list
                </Button>
              )}
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
