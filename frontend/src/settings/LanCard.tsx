// Phones on this network: the switch that also opens the API on one of this
// machine's addresses, what that means for the traffic, and where phones then
// reach the board. Off unless switched on; the environment may decide instead.
import { useState, type ReactNode } from 'react';
import { SyncOutlined } from '@ant-design/icons';
import { Alert, Card, Select, Spin, Switch, Tag, Typography, type SwitchProps } from 'antd';
import type { Network, NetworkAddress, Settings } from '../api/client';
import type { Pick } from './useSettings';

const { Paragraph, Text } = Typography;

export const addressLabel = ({ address, interface: name }: NetworkAddress) => (name ? `${address} (${name})` : address);

export interface LanCardProps {
  settings: Settings | null;
  saving: boolean;
  onPick: Pick;
  network: Network | null;
  /** Why the network could not be read, or ''. */
  failure: string;
  /** The card is still asking whether the listener followed a change. */
  following: boolean;
  /** A new address (or '') was saved. */
  onSaved: (address: string) => void;
}

export function LanCard({ settings, saving, onPick, network, failure, following, onSaved }: LanCardProps) {
  return (
    <Card title="Phones on this network" className="corvela-lan-card">
      <Paragraph type="secondary">
        Off, the API answers this machine only. On, it also listens on one of this machine&apos;s network addresses, so
        a paired phone on the same network can open the board.
      </Paragraph>
      {network === null || settings === null ? (
        <Waiting failure={failure} />
      ) : network.fixed_by !== null ? (
        <Fixed network={network} fixedBy={network.fixed_by} />
      ) : (
        <Controls
          network={network}
          saved={typeof settings.lan_address === 'string' ? settings.lan_address : ''}
          saving={saving}
          following={following}
          onPick={onPick}
          onSaved={onSaved}
        />
      )}
      {!network?.board_url.startsWith('https:') && (
        <Alert
          type="warning"
          showIcon
          className="corvela-lan-warning"
          message="Unencrypted on that network"
          description="A phone and this machine talk plain HTTP over the network, device tokens included, so anyone else on it can read them. Turn this on only on a network you trust. Every device still needs a pairing code from this machine (Setup → Pair your phone)."
        />
      )}
    </Card>
  );
}

function Waiting({ failure }: { failure: string }) {
  if (failure) {
    return (
      <Paragraph type="danger" className="corvela-lan-failure">
        Could not read this machine&apos;s network addresses: {failure}
      </Paragraph>
    );
  }
  return (
    <div className="corvela-lan-waiting">
      <Spin size="small" />
    </div>
  );
}

function LanSwitch(props: Omit<SwitchProps, 'checkedChildren' | 'unCheckedChildren'>) {
  return <Switch aria-label="Phones on this network" checkedChildren="on" unCheckedChildren="off" {...props} />;
}

function Fixed({ network, fixedBy }: { network: Network; fixedBy: string }) {
  return (
    <>
      <div className="corvela-lan-row">
        <LanSwitch checked={network.board_url !== ''} disabled />
        <Text>
          Set by the service&apos;s environment (<Text code>{fixedBy}</Text>)
        </Text>
      </div>
      {network.board_url && <BoardAddress url={network.board_url} />}
      <Paragraph type="secondary" className="corvela-lan-note">
        Change it where the service is started; while it is set there, the switch here has no say.
      </Paragraph>
    </>
  );
}

interface ControlsProps {
  network: Network;
  saved: string;
  saving: boolean;
  following: boolean;
  onPick: Pick;
  onSaved: (address: string) => void;
}

function Controls({ network, saved, saving, following, onPick, onSaved }: ControlsProps) {
  const { addresses } = network;
  const on = saved !== '';
  // Picked but not saved: switching on saves it. With one address there is nothing to pick.
  const [chosen, setChosen] = useState<string | undefined>(addresses.length === 1 ? addresses[0].address : undefined);
  const none = addresses.length === 0;

  const save = (address: string, confirmation?: string) =>
    void onPick('lan_address', address, confirmation).then((stored) => stored && onSaved(address));
  const toggle = (checked: boolean) => {
    if (!checked) {
      setChosen(saved);
      save('', 'phones on this network turned off');
    } else if (chosen) save(chosen);
  };
  // While on, another address moves the listener at once.
  const choose = (address: string) => {
    setChosen(address);
    if (on) save(address);
  };

  return (
    <>
      <div className="corvela-lan-row">
        <LanSwitch
          checked={on}
          loading={saving}
          disabled={saving || (!on && !chosen)}
          onChange={toggle}
        />
        <Select
          aria-label="Network address"
          className="corvela-lan-address"
          value={on ? saved : chosen}
          placeholder={none ? 'no address found' : 'choose an address'}
          options={addresses.map((address) => ({ value: address.address, label: addressLabel(address) }))}
          disabled={saving || none}
          onChange={choose}
        />
      </div>
      {none && !on && (
        <Paragraph className="corvela-lan-note">
          No network address was found on this machine, so there is nothing a phone could reach. Connect it to a
          network and open Settings again.
        </Paragraph>
      )}
      {!none && !on && !chosen && (
        <Paragraph type="secondary" className="corvela-lan-note">
          Choose the address of the network your phone is on, then switch this on.
        </Paragraph>
      )}
      {on && <Reach network={network} address={saved} following={following} />}
    </>
  );
}

function Reach({ network, address, following }: { network: Network; address: string; following: boolean }) {
  // Right after a save the last answer may still be about the address before.
  const current = network.lan_address === address;
  if (current && network.error) {
    return (
      <Alert
        type="error"
        showIcon
        className="corvela-lan-note"
        message={`Not listening on ${address}`}
        description={network.error}
      />
    );
  }
  const state =
    current && network.listening ? (
      <Tag color="success">listening</Tag>
    ) : following ? (
      <Tag color="processing" icon={<SyncOutlined spin />}>
        opening
      </Tag>
    ) : (
      <Tag color="warning">not listening yet</Tag>
    );
  return <BoardAddress url={current ? network.board_url : ''} state={state} />;
}

function BoardAddress({ url, state }: { url: string; state?: ReactNode }) {
  return (
    <Paragraph className="corvela-lan-note corvela-lan-board">
      Phones open the board at <Text code>{url || '…'}</Text>
      {state && <> {state}</>}
    </Paragraph>
  );
}
