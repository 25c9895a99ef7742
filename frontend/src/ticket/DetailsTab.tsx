import { Form, Select } from 'antd';
import type { Agent, TicketDetail, TicketSummary } from '../api/client';
import { PRIORITY_OPTIONS } from '../board/ticketFields';
import { AgentPicker } from './AgentPicker';
import { BlurTextField } from './BlurTextField';
import { DeleteButton } from './DeleteButton';
import { DependenciesField } from './DependenciesField';
import { FactsList } from './FactsList';
import { InstructionsSection } from './InstructionsSection';
import type { TicketActions } from './useTicketActions';

export interface DetailsTabProps {
  ticket: TicketDetail;
  /** The ticket as first shown, for the text fields that keep their own text. */
  firstShown: TicketDetail;
  tickets: TicketSummary[];
  agents: Agent[];
  dependencies: number[];
  setDependencies: (ids: number[]) => void;
  actions: TicketActions;
}

export function DetailsTab(props: DetailsTabProps) {
  const { ticket, firstShown, actions } = props;
  const save = actions.saveField;
  return (
    <Form layout="vertical" component="div">
      <Form.Item label="Title">
        <BlurTextField initial={firstShown.title} current={ticket.title} onSave={(title) => save({ title })} />
      </Form.Item>
      <Form.Item label="Instructions">
        <InstructionsSection ticket={ticket} save={actions.saveInstructions} />
      </Form.Item>
      <Form.Item label="Repo path">
        <BlurTextField
          initial={firstShown.repo_path}
          current={ticket.repo_path}
          onSave={(repoPath) => save({ repo_path: repoPath })}
        />
      </Form.Item>
      <Form.Item label="Priority">
        <Select value={ticket.priority} options={PRIORITY_OPTIONS} onChange={(priority: number) => save({ priority })} />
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
          save={actions.saveDependencies}
        />
      </Form.Item>
      <Form.Item>
        <FactsList ticket={ticket} />
      </Form.Item>
      <DeleteButton ticket={ticket} remove={actions.remove} />
    </Form>
  );
}
