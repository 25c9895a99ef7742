import { Spin } from 'antd';

/** The centred spinner a screen shows until its first answer arrives. */
export function Loading() {
  return (
    <div style={{ padding: 48, textAlign: 'center' }}>
      <Spin />
    </div>
  );
}
