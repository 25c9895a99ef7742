// First-run setup: where the repositories are, what the machine running the
// API has and lacks, pairing a phone, and marking setup as done.
import { Alert, Button, Card, Input, Spin, Tag, Typography } from 'antd';
import type { Check, Onboarding } from '../api/client';
import { PairingCard } from '../pairing/PairingCard';
import { InAppLink } from '../shared/InAppLink';
import { BUILD_REVISION } from './build';
import { CheckList, PendingCheck } from './CheckList';
import { repositoriesFound } from './checks';
import { useSetup } from './useSetup';
import './setup.css';

const { Paragraph, Text, Title } = Typography;

export interface SetupPageProps {
  /** The failing required checks of every preflight answer. */
  onChecked: (blockers: Check[]) => void;
  onDone: (state: Onboarding) => void;
  onOpenSettings: () => void;
}

export function SetupPage({ onChecked, onDone, onOpenSettings }: SetupPageProps) {
  const setup = useSetup(onChecked, onDone);
  const { local, network } = setup;
  return (
    <div className="corvela-page corvela-setup">
      <Title level={3}>Set up corvela</Title>
      <Paragraph type="secondary">
        Four things, once. Everything below is checked on the machine running the API — the one the worker runs tickets
        on — and none of it is checked again on a schedule, so come back here when something changes.
      </Paragraph>

      <Card title="1. Where your code is">
        <Input
          aria-label="Where your code is"
          value={setup.loaded ? setup.directory : ''}
          placeholder={setup.loaded ? undefined : 'loading…'}
          disabled={!setup.loaded}
          onChange={(event) => setup.type(event.target.value)}
          onPressEnter={setup.saveDirectory}
          onBlur={setup.saveDirectory}
          suffix={setup.saving ? <Spin size="small" /> : <span />}
          autoComplete="off"
          autoCapitalize="off"
          autoCorrect="off"
          spellCheck={false}
        />
        <Paragraph type="secondary" className="corvela-field-help">
          The directory holding the repositories you work on, side by side. The agent can read what is under it and
          nothing outside it. `~` works. Saved when you leave the field.
        </Paragraph>
        <Paragraph type="secondary">
          Changing it starts a new conversation — the voice and chat agent is told what it can reach when the
          conversation opens.
        </Paragraph>
      </Card>

      <Card title="2. What this machine needs">
        {local === null ? (
          <div className="corvela-setup-waiting">
            <Spin />
          </div>
        ) : (
          <>
            <CheckList checks={local.checks} />
            {network === null ? <PendingCheck /> : <CheckList checks={network} />}
            <Paragraph className="corvela-setup-repos">
              {repositoriesFound(local.repos.length)} <Text code>{local.working_dir}</Text>.
            </Paragraph>
          </>
        )}
      </Card>

      <PairingCard
        title={
          <>
            3. Pair your phone <Tag className="corvela-title-tag">optional</Tag>
          </>
        }
        intro={
          <>
            <Paragraph type="secondary">
              This is what corvela is for. A paired phone gets the board, per-ticket run logs and /voice in your pocket —
              file a ticket on the walk to the shop, check what landed while the kettle boils, talk the agent through a
              change without sitting down. It gets a token of its own, so losing the phone costs one revocation on this
              machine and nothing else.
            </Paragraph>
            <Paragraph type="secondary" className="corvela-setup-lan">
              A phone reaches this board only when{' '}
              <InAppLink href="/settings" onOpen={onOpenSettings}>
                Phones on this network
              </InAppLink>{' '}
              is on in Settings.
            </Paragraph>
          </>
        }
      />

      <Card title="4. That is all of it">
        {setup.blockers.length > 0 && (
          <Alert
            type="warning"
            showIcon
            className="corvela-setup-unmet"
            message="Some of it is still unmet"
            description="Finishing works anyway — nothing here gates the board. A banner on the board will keep saying so until it is fixed."
          />
        )}
        <Button type="primary" loading={setup.finishing} onClick={setup.finish}>
          Finish setup
        </Button>
        <Paragraph type="secondary" className="corvela-setup-finish-note">
          This only stops corvela opening on this page. Everything above stays where it is, and Setup is in the nav for
          when an answer stops being true.
        </Paragraph>
      </Card>

      <footer className="corvela-setup-footer">
        <Text type="secondary">
          Build <Text code>{BUILD_REVISION}</Text>
        </Text>
      </footer>
    </div>
  );
}
