import { act, cleanup, fireEvent, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { renderInApp } from '../../shared/testing/render';
import { ConversationView } from './ConversationView';
import type { ShownTurn } from '../session/conversation';
import type { Phase } from '../session/phases';
import { TalkButton } from './TalkButton';
import { VoiceComposer, type VoiceComposerProps } from './VoiceComposer';

afterEach(() => {
  cleanup();
  document.body.innerHTML = '';
});

describe('TalkButton', () => {
  it.each<[Phase, boolean, string, string]>([
    ['off', false, 'Talk to corvela', 'Talk to corvela'],
    ['connecting', false, 'connecting…', 'connecting… — tap to stop'],
    ['listening', true, 'mic muted', 'mic muted — tap to stop'],
    ['hearing', true, 'hearing you', 'hearing you — tap to stop'],
    ['warming', false, 'warming up whisper…', 'warming up whisper… — tap to stop'],
    ['speaking', false, 'speaking', 'speaking — tap to stop'],
  ])('in %s (mic muted %s) reads %j', (phase, micMuted, text, label) => {
    renderInApp(<TalkButton phase={phase} level={0} micMuted={micMuted} onToggle={() => {}} />);
    const button = screen.getByRole('button', { name: label });
    expect(button.querySelector('.corvela-talk-text')!.textContent).toBe(text);
    expect(button.getAttribute('aria-pressed')).toBe(String(phase !== 'off'));
    expect(button.textContent!.includes('tap to stop')).toBe(phase !== 'off');
  });

  it.each<[Phase, boolean, number, number | null]>([
    ['listening', false, 0.1, 2],
    ['hearing', false, 0.25, 7],
    ['hearing', false, 0.01, 0],
    ['listening', true, 0.2, null],
    ['ready', false, 0.2, null],
    ['warming', false, 0.2, null],
    ['off', false, 0.2, null],
  ])('in %s (mic muted %s) a level of %s lights %s bars', (phase, micMuted, level, lit) => {
    const { container } = renderInApp(<TalkButton phase={phase} level={level} micMuted={micMuted} onToggle={() => {}} />);
    const bars = container.querySelectorAll<HTMLElement>('.corvela-talk-bars > span');
    if (lit === null) {
      expect(bars).toHaveLength(0);
      return;
    }
    expect([...bars].filter((bar) => bar.style.background !== '')).toHaveLength(lit);
    expect(container.querySelector<HTMLElement>('.corvela-talk-level')!.style.width).toBe(`${Math.min(100, level * 400)}%`);
  });

  it('toggles on click, Enter and Space', () => {
    const onToggle = vi.fn();
    renderInApp(<TalkButton phase="off" level={0} micMuted={false} onToggle={onToggle} />);
    const pill = screen.getByRole('button', { name: 'Talk to corvela' });
    fireEvent.click(pill);
    fireEvent.keyDown(pill, { key: 'Enter' });
    fireEvent.keyDown(pill, { key: ' ' });
    fireEvent.keyDown(pill, { key: 'a' });
    expect(onToggle).toHaveBeenCalledTimes(3);
  });
});

function composer(fields: Partial<VoiceComposerProps> = {}) {
  const props: VoiceComposerProps = {
    mode: 'text',
    onModeChange: vi.fn(),
    muted: false,
    onToggleMute: vi.fn(),
    micMuted: false,
    onToggleMicMute: vi.fn(),
    phase: 'off',
    level: 0,
    onToggleSession: vi.fn(),
    draft: '',
    onDraftChange: vi.fn(),
    onSend: vi.fn(),
    dictation: 'idle',
    dictationSeconds: 0,
    onToggleDictation: vi.fn(),
    ...fields,
  };
  renderInApp(<VoiceComposer {...props} />);
  return props;
}

describe('VoiceComposer', () => {
  it.each([
    [{ dictation: 'starting' as const }, 'opening the mic…'],
    [{ dictation: 'recording' as const, dictationSeconds: 75 }, 'recording 1:15'],
    [{ dictation: 'transcribing' as const, phase: 'thinking' as const }, 'transcribing…'],
    [{ phase: 'thinking' as const }, 'thinking'],
  ])('beside the Typing tab shows %o as %j', (fields, text) => {
    composer(fields);
    expect(document.querySelector('.corvela-composer-extra')!.textContent).toBe(text);
  });

  it('in voice mode shows the microphone button only while a session is on', () => {
    composer({ mode: 'voice', phase: 'listening', micMuted: true, muted: true });
    const mic = screen.getByRole('button', { name: 'Unmute the microphone' });
    expect(mic.getAttribute('title')).toBe('The microphone is muted');
    expect(mic.getAttribute('aria-pressed')).toBe('true');
    const replies = screen.getByRole('button', { name: 'Unmute spoken replies' });
    expect(replies.getAttribute('title')).toBe('Replies are silent');
    cleanup();
    composer({ mode: 'voice', phase: 'off' });
    expect(screen.queryByRole('button', { name: /the microphone/ })).toBeNull();
    expect(screen.getByRole('button', { name: 'Mute spoken replies' }).getAttribute('title')).toBe('Replies are read out loud');
  });

  it('sends with Enter but not Shift+Enter, and not while the draft is blank', () => {
    const props = composer({ draft: 'hello' });
    const box = screen.getByRole('textbox', { name: 'Message' });
    expect(box.getAttribute('enterkeyhint')).toBe('send');
    fireEvent.keyDown(box, { key: 'Enter', shiftKey: true });
    expect(props.onSend).not.toHaveBeenCalled();
    fireEvent.keyDown(box, { key: 'Enter' });
    fireEvent.click(screen.getByRole('button', { name: 'Send' }));
    expect(props.onSend).toHaveBeenCalledTimes(2);
    cleanup();
    composer({ draft: '  ' });
    expect((screen.getByRole('button', { name: 'Send' }) as HTMLButtonElement).disabled).toBe(true);
  });

  it('the dictation button says what a tap does', () => {
    composer({ dictation: 'recording' });
    const stop = screen.getByRole('button', { name: 'Stop recording' });
    expect(stop.getAttribute('title')).toBe('Stop recording and transcribe');
    expect(stop.getAttribute('aria-pressed')).toBe('true');
    expect(screen.getByRole('textbox', { name: 'Message' }).getAttribute('placeholder')).toBe(
      'Listening — tap the square when you are done',
    );
    cleanup();
    composer({ dictation: 'starting' });
    expect((screen.getByRole('button', { name: 'Record a message' }) as HTMLButtonElement).disabled).toBe(true);
  });
});

describe('ConversationView', () => {
  const turns = (ids: number[]): ShownTurn[] => ids.map((id) => ({ id, key: `k${id}`, who: 'you', text: `turn ${id}` }));

  it('keeps the reader on the same content when earlier turns go in above', () => {
    let watcher: () => void = () => {};
    const props = {
      awaiting: false,
      dropped: false,
      loadingEarlier: false,
      sessionOn: false,
      scrollToEnd: 0,
      onPick: () => {},
      onNearTop: vi.fn(),
      watchPrepend: (given: () => void) => {
        watcher = given;
        return () => {};
      },
    };
    const { container, rerender } = renderInApp(<ConversationView {...props} turns={turns([3, 4])} />);
    const list = container.querySelector<HTMLElement>('.corvela-conversation')!;
    let height = 1000;
    Object.defineProperty(list, 'scrollHeight', { get: () => height });
    list.scrollTop = 120;
    fireEvent.scroll(list);
    expect(props.onNearTop).toHaveBeenCalled();
    act(() => watcher());
    height = 1600;
    rerender(<ConversationView {...props} turns={turns([1, 2, 3, 4])} />);
    expect(list.scrollTop).toBe(720);
  });

  it('shows the hint only when nothing is there, awaited or dropped', () => {
    const base = { loadingEarlier: false, sessionOn: true, scrollToEnd: 0, onPick: () => {}, onNearTop: () => {}, watchPrepend: () => () => {} };
    renderInApp(<ConversationView {...base} turns={[]} awaiting={false} dropped={false} />);
    expect(screen.getByText(/It answers questions and files tickets/)).toBeTruthy();
    cleanup();
    renderInApp(<ConversationView {...base} turns={[]} awaiting dropped />);
    expect(screen.queryByText(/It answers questions/)).toBeNull();
    expect(screen.getByRole('status', { name: 'corvela is thinking' })).toBeTruthy();
    expect(screen.getByText('The connection dropped, so that question was never answered — ask me again.')).toBeTruthy();
  });

  it('a picked option is the primary one and the others are disabled', () => {
    const onPick = vi.fn();
    const base = { awaiting: false, dropped: false, loadingEarlier: false, sessionOn: true, scrollToEnd: 0, onNearTop: () => {}, watchPrepend: () => () => {} };
    const offered: ShownTurn = { key: 'r', who: 'corvela', text: 'Which **repository**?', options: ['api', 'board'], answer: null };
    const { rerender } = renderInApp(<ConversationView {...base} onPick={onPick} turns={[offered]} />);
    expect(screen.getByText('repository').tagName).toBe('STRONG');
    fireEvent.click(screen.getByRole('button', { name: 'board' }));
    expect(onPick).toHaveBeenCalledWith('r', 'board');
    rerender(<ConversationView {...base} onPick={onPick} turns={[{ ...offered, answer: 'board' }]} />);
    expect(screen.getByRole('button', { name: 'board' }).className).toContain('ant-btn-primary');
    expect((screen.getByRole('button', { name: 'api' }) as HTMLButtonElement).disabled).toBe(true);
  });
});
