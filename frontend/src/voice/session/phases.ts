// The one phase of a voice session that every control and label follows.

export type Phase =
  | 'off'
  | 'connecting'
  | 'reconnecting'
  | 'listening'
  | 'ready'
  | 'hearing'
  | 'warming'
  | 'transcribing'
  | 'thinking'
  | 'speaking';

export type Mode = 'voice' | 'text';

/** The colour roles of the dark theme that a phase takes. */
export type PhaseColour = 'quaternary' | 'warning' | 'success' | 'info' | 'purple';

export const PHASES: Record<Phase, { label: string; colour: PhaseColour }> = {
  off: { label: 'Talk to corvela', colour: 'quaternary' },
  connecting: { label: 'connecting…', colour: 'quaternary' },
  reconnecting: { label: 'reconnecting…', colour: 'warning' },
  listening: { label: 'listening', colour: 'success' },
  ready: { label: 'ready', colour: 'success' },
  hearing: { label: 'hearing you', colour: 'info' },
  warming: { label: 'warming up whisper…', colour: 'warning' },
  transcribing: { label: 'transcribing', colour: 'warning' },
  thinking: { label: 'thinking', colour: 'warning' },
  speaking: { label: 'speaking', colour: 'purple' },
};

/** What the session waits in when nothing is happening: the microphone listens, or the box is ready. */
export const idlePhase = (mode: Mode): Phase => (mode === 'voice' ? 'listening' : 'ready');

/** An idle phase (or "hearing") follows the mode; every other phase stays. */
export function reevaluate(phase: Phase, mode: Mode): Phase {
  return phase === 'listening' || phase === 'ready' || phase === 'hearing' ? idlePhase(mode) : phase;
}
