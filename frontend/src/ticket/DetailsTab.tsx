import { Form, Select } from 'antd';
import type { Agent, TicketDetail, TicketPatch, TicketSummary } from '../api/client';
import { AgentPicker } from './AgentPicker';
import { BlurTextField } from './BlurTextField';
import { DeleteButton } from './DeleteButton';
import { DependenciesField } from './DependenciesField';
import { FactsList } from './FactsList';
import { InstructionsSection } from './InstructionsSection';

export interface DetailsTabProps {
  ticket: TicketDetail;
  /** The ticket as first shown, for the text fields that keep their own text. */
  firstShown: TicketDetail;
  tickets: TicketSummary[];
  agents: Agent[];
  dependencies: number[];
  setDependencies: (ids: number[]) => void;
  save: (patch: TicketPatch) => void;
  reload: () => void;
  onChanged: () => void;
  onDeleted: () => void;
}

const PRIORITIES = [
  { value: 1, label: 'high' },
  { value: 2, label: 'normal' },
  { value: 3, label: 'low' },
];

export function DetailsTab(props: DetailsTabProps) {
  const { ticket, firstShown, save, reload, onChanged } = props;
  return (
    <Form layout="vertical" component="div">
      <Form.Item label="Title">
        <BlurTextField initial={firstShown.title} current={ticket.title} onSave={(title) => save({ title })} />
      </Form.Item>
      <Form.Item label="Instructions">
        <InstructionsSection ticket={ticket} reload={reload} onChanged={onChanged} />
      </Form.Item>
      <Form.Item label="Repo path">
        <BlurTextField
          initial={firstShown.repo_path}
          current={ticket.repo_path}
          onSave={(repoPath) => save({ repo_path: repoPath })}
        />
      </Form.Item>
      <Form.Item label="Priority">
        <Select value={ticket.priority} options={PRIORITIES} onChange={(priority: number) => save({ priority })} />
      </Form.Item>
      <AgentPicker ticket={ticket} agents={props.agents} save={save} />
      <Form.Item
        label="Depends on"
        extra="This ticket can't move to ready until every one of these is in review, done or cancelled. Saved separately from the fields above."
      >
        <DependenciesField
          ticket={ticket}
          tickets={props.tickets}
          selection={props.dependencies}
          onSelect={props.setDependencies}
          reload={reload}
          onChanged={onChanged}
        />
      </Form.Item>
      <Form.Item>
        <FactsList ticket={ticket} />
      </Form.Item>
      <DeleteButton ticket={ticket} onDeleted={props.onDeleted} />
    </Form>
  );
}
