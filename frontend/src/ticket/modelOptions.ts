import type { Agent } from '../api/client';

/** The agent's models, with the ticket's own model first when the agent no longer offers it. */
export function modelOptions(agent: Agent | undefined, current: string | undefined): string[] {
  const offered = agent?.models ?? [];
  return current && !offered.includes(current) ? [current, ...offered] : offered;
}
