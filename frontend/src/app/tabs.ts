import type { Tab } from './routes';

export const TAB_LABELS: Record<Tab, string> = {
  tasks: 'Tasks',
  prds: 'PRDs',
  voice: 'Voice',
  stats: 'Stats',
  settings: 'Settings',
  pair: 'Pair',
  setup: 'Setup',
};

/** The header's own tabs; PRDs only once the service said they are on. */
export function primaryTabs(prdsOn: boolean): Tab[] {
  return prdsOn ? ['prds', 'tasks', 'voice'] : ['tasks', 'voice'];
}

export const SECONDARY_TABS: readonly Tab[] = ['setup', 'settings', 'stats'];
