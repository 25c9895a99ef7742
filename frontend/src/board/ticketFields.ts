// The values of a ticket's status, type and priority, each listed once, with
// how the board shows them: column labels and dot colours, and the card's tag
// colours (the UI library's preset colour names).
import type { TagColour } from './CardTag';

export const STATUSES = ['backlog', 'ready', 'in_progress', 'in_review', 'blocked', 'done', 'cancelled'] as const;
export type Status = (typeof STATUSES)[number];

export interface StatusColumn {
  status: Status;
  label: string;
  colour: string;
}

const COLUMN_LOOK: Record<Status, Omit<StatusColumn, 'status'>> = {
  backlog: { label: 'Backlog', colour: '#8c8c8c' },
  ready: { label: 'Ready', colour: '#1677ff' },
  in_progress: { label: 'In progress', colour: '#faad14' },
  in_review: { label: 'In review', colour: '#722ed1' },
  blocked: { label: 'Blocked', colour: '#f5222d' },
  done: { label: 'Done', colour: '#52c41a' },
  cancelled: { label: 'Cancelled', colour: '#595959' },
};

export const STATUS_COLUMNS: readonly StatusColumn[] = STATUSES.map((status) => ({ status, ...COLUMN_LOOK[status] }));

/** The columns on screen: the Cancelled one only while closed tickets are shown. */
export function visibleColumns(closedShown: boolean): readonly StatusColumn[] {
  return closedShown ? STATUS_COLUMNS : STATUS_COLUMNS.filter((column) => column.status !== 'cancelled');
}

/** The statuses a new ticket may start in, as the New ticket form words them. */
export const NEW_TICKET_STATUSES: { value: Status; label: string }[] = [
  { value: 'backlog', label: 'backlog (park it)' },
  { value: 'ready', label: 'ready (queue for worker now)' },
];

const PRIORITIES = [
  { value: 1, label: 'high', colour: 'red' },
  { value: 2, label: 'normal', colour: 'blue' },
  { value: 3, label: 'low', colour: 'default' },
] as const satisfies readonly { value: number; label: string; colour: TagColour }[];

const NORMAL = PRIORITIES[1];

export const DEFAULT_PRIORITY = NORMAL.value;

export const PRIORITY_OPTIONS = PRIORITIES.map(({ value, label }) => ({ value, label }));

/** Any priority outside the list shows as normal. */
export function priorityTag(priority: number): { label: string; colour: TagColour } {
  const { label, colour } = PRIORITIES.find((candidate) => candidate.value === priority) ?? NORMAL;
  return { label, colour };
}

const TYPES = [
  { value: 'feature', colour: 'green' },
  { value: 'bug', colour: 'volcano' },
  { value: 'chore', colour: 'geekblue' },
] as const satisfies readonly { value: string; colour: TagColour }[];

export const DEFAULT_TYPE = TYPES[0].value;

export const TYPE_OPTIONS = TYPES.map(({ value }) => ({ value, label: value }));

/** Other types get the default colour. */
export const typeColour = (type: string): TagColour =>
  TYPES.find((candidate) => candidate.value === type)?.colour ?? 'default';

/** The last segment of a repository path, trailing slashes ignored. */
export function repoName(repoPath: string): string {
  const trimmed = repoPath.replace(/\/+$/, '');
  return trimmed.slice(trimmed.lastIndexOf('/') + 1);
}
