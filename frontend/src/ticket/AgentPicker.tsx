import { Form, Select } from 'antd';
import type { Agent, TicketDetail, TicketPatch } from '../api/client';
import { modelOptions } from './modelOptions';

export interface AgentPickerProps {
  ticket: TicketDetail;
  agents: Agent[];
  save: (patch: TicketPatch) => void;
}

export function AgentPicker({ ticket, agents, save }: AgentPickerProps) {
  const agent = agents.find((a) => a.name === ticket.agent);
  const model = ticket.params.model;
  return (
    <>
      <Form.Item label="Agent">
        <Select
          value={ticket.agent || undefined}
          options={agents.map((a) => ({ value: a.name, label: a.label }))}
          onChange={(name: string) => save({ agent: name })}
        />
      </Form.Item>
      <Form.Item label="Model">
        <Select
          value={model || undefined}
          options={modelOptions(agent, model).map((m) => ({ value: m, label: m }))}
          onChange={(value: string) => save({ params: { ...ticket.params, model: value } })}
        />
      </Form.Item>
      {agent && agent.efforts.length > 0 && (
        <Form.Item label="Effort">
          <Select
            value={ticket.params.effort || undefined}
            options={agent.efforts.map((e) => ({ value: e, label: e }))}
            onChange={(value: string) => save({ params: { ...ticket.params, effort: value } })}
          />
        </Form.Item>
      )}
    </>
  );
}
