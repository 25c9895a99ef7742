// Columns in order, with their labels and dot colours, and the tag colours of
// the card (the UI library's preset colour names).
import type { TagColour } from './CardTag';

export interface StatusColumn {
  status: string;
  label: string;
  colour: string;
}

export const STATUS_COLUMNS: readonly StatusColumn[] = [
  { status: 'backlog', label: 'Backlog', colour: '#8c8c8c' },
  { status: 'ready', label: 'Ready', colour: '#1677ff' },
  { status: 'in_progress', label: 'In progress', colour: '#faad14' },
  { status: 'in_review', label: 'In review', colour: '#722ed1' },
  { status: 'blocked', label: 'Blocked', colour: '#f5222d' },
  { status: 'done', label: 'Done', colour: '#52c41a' },
  { status: 'cancelled', label: 'Cancelled', colour: '#595959' },
];

/** The columns on screen: the Cancelled one only while closed tickets are shown. */
export function visibleColumns(closedShown: boolean): readonly StatusColumn[] {
  return closedShown ? STATUS_COLUMNS : STATUS_COLUMNS.filter((column) => column.status !== 'cancelled');
}

const PRIORITIES: Record<number, { label: string; colour: TagColour }> = {
  1: { label: 'high', colour: 'red' },
  2: { label: 'normal', colour: 'blue' },
  3: { label: 'low', colour: 'default' },
};

/** Any priority outside 1–3 shows as normal. */
export const priorityTag = (priority: number) => PRIORITIES[priority] ?? PRIORITIES[2];

const TYPE_COLOURS: Record<string, TagColour> = { feature: 'green', bug: 'volcano', chore: 'geekblue' };

/** Other types get the default colour. */
export const typeColour = (type: string): TagColour => TYPE_COLOURS[type] ?? 'default';

/** The last segment of a repository path, trailing slashes ignored. */
export function repoName(repoPath: string): string {
  const trimmed = repoPath.replace(/\/+$/, '');
  return trimmed.slice(trimmed.lastIndexOf('/') + 1);
}
