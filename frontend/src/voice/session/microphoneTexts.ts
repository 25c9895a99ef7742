// How a microphone failure is worded, shared by the voice session and dictation.

/** Whether the browser refused the microphone, as opposed to failing to open one. */
export function permissionRefused(error: unknown): boolean {
  const name = (error as { name?: unknown } | null)?.name;
  return name === 'NotAllowedError' || name === 'PermissionDeniedError';
}

/** A microphone that stopped sending audio: the desktop window needs the system's permission. */
export function deadMicrophoneText(): string {
  return typeof window !== 'undefined' && window.isDesktopShell !== undefined
    ? 'the microphone stopped sending audio — check that corvela is allowed in System Settings → Privacy & Security → Microphone, then quit corvela and open it again'
    : 'the microphone stopped sending audio — close the app fully and reopen it';
}

export const openFailureText = (error: unknown) => `could not open the microphone: ${String(error)}`;
