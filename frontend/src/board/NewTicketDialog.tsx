// The New ticket form. Typed values survive a cancel; agent, model and effort
// are set to the first agent's defaults at every opening.
import { useEffect, useState } from 'react';
import { AutoComplete, Form, Input, Modal, Select } from 'antd';
import type { Agent, NewTicket } from '../api/client';
import { DEFAULT_PRIORITY, DEFAULT_TYPE, NEW_TICKET_STATUSES, PRIORITY_OPTIONS, TYPE_OPTIONS } from './ticketFields';
import { useNewTicket } from './useNewTicket';

export interface NewTicketDialogProps {
  open: boolean;
  agents: Agent[];
  onClose: () => void;
  onCreated: () => void;
}

/** The request's fields, with model and effort as fields of their own instead of `params`. */
type FormValues = Omit<NewTicket, 'params'> & { model?: string; effort?: string };

const INITIAL: Partial<FormValues> = {
  status: NEW_TICKET_STATUSES[0].value,
  type: DEFAULT_TYPE,
  priority: DEFAULT_PRIORITY,
};

/** The model and effort an agent starts with; no effort for an agent without efforts. */
export function agentDefaults(agent: Agent | undefined): Pick<FormValues, 'model' | 'effort'> {
  if (!agent) return { model: undefined, effort: undefined };
  return { model: agent.default_model, effort: agent.efforts.length > 0 ? agent.default_effort : undefined };
}

/** The request body for the form's values. */
export function newTicketBody(values: FormValues, withEffort: boolean): NewTicket {
  const params: NewTicket['params'] = { model: values.model };
  if (withEffort) params.effort = values.effort;
  return {
    title: values.title,
    instructions: values.instructions,
    repo_path: values.repo_path,
    status: values.status,
    type: values.type,
    priority: values.priority,
    agent: values.agent,
    params,
  };
}

export function NewTicketDialog({ open, agents, onClose, onCreated }: NewTicketDialogProps) {
  const [form] = Form.useForm<FormValues>();
  const { repoPaths, placeholder, create: createTicket } = useNewTicket(open);
  const [creating, setCreating] = useState(false);
  const agentName = Form.useWatch('agent', form);
  const agent = agents.find((candidate) => candidate.name === agentName);
  const efforts = agent?.efforts ?? [];

  useEffect(() => {
    if (open && agents.length > 0) form.setFieldsValue({ agent: agents[0].name, ...agentDefaults(agents[0]) });
    // Only an opening sets the agent fields; an agent list that arrives later waits for the next one.
  }, [open]);

  const create = async () => {
    let values: FormValues;
    try {
      values = await form.validateFields();
    } catch {
      return;
    }
    setCreating(true);
    const created = await createTicket(newTicketBody(values, efforts.length > 0));
    setCreating(false);
    if (!created) return;
    form.resetFields();
    onCreated();
  };

  const typed = (Form.useWatch('repo_path', form) ?? '').toLowerCase();
  const suggestions = repoPaths
    .filter((path) => path.toLowerCase().includes(typed))
    .map((path) => ({ value: path }));

  return (
    <Modal
      title="New ticket"
      open={open}
      okText="Create"
      onOk={create}
      confirmLoading={creating}
      onCancel={onClose}
      forceRender
    >
      <Form form={form} layout="vertical" initialValues={INITIAL}>
        <Form.Item name="title" label="Title" rules={[{ required: true }]}>
          <Input placeholder="Short imperative summary" />
        </Form.Item>
        <Form.Item
          name="instructions"
          label="Instructions"
          help="Self-contained: the worker hands this to a fresh Claude session. Include acceptance criteria and how to test."
        >
          <Input.TextArea rows={6} />
        </Form.Item>
        <Form.Item name="repo_path" label="Repo path" rules={[{ required: true }]}>
          <AutoComplete options={suggestions} placeholder={placeholder} />
        </Form.Item>
        <Form.Item name="status" label="Status">
          <Select options={NEW_TICKET_STATUSES} />
        </Form.Item>
        <Form.Item name="type" label="Type">
          <Select options={TYPE_OPTIONS} />
        </Form.Item>
        <Form.Item name="priority" label="Priority">
          <Select options={PRIORITY_OPTIONS} />
        </Form.Item>
        <Form.Item name="agent" label="Agent">
          <Select
            options={agents.map((candidate) => ({ value: candidate.name, label: candidate.label }))}
            onChange={(name: string) =>
              form.setFieldsValue(agentDefaults(agents.find((candidate) => candidate.name === name)))
            }
          />
        </Form.Item>
        <Form.Item name="model" label="Model">
          <Select options={(agent?.models ?? []).map((model) => ({ value: model, label: model }))} />
        </Form.Item>
        {efforts.length > 0 && (
          <Form.Item name="effort" label="Effort">
            <Select options={efforts.map((effort) => ({ value: effort, label: effort }))} />
          </Form.Item>
        )}
      </Form>
    </Modal>
  );
}
