// What the Voice page does, apart from how it looks: the session's socket and
// microphone, the one phase every control follows, the conversation, typed
// messages, spoken replies and dictation. The page renders `snapshot()`.
import type { Settings } from '../../api/client';
import type { CaptureCallbacks, CaptureOptions, VoiceCapture } from '../audio/capture';
import type { Conversation, ShownTurn } from './conversation';
import type { Dictation, DictationCallbacks, DictationState } from './dictation';
import type { MediaSessionBridge } from './mediaSession';
import { deadMicrophoneText, openFailureText, permissionRefused } from './microphoneTexts';
import { idlePhase, reevaluate, type Mode, type Phase } from './phases';
import {
  cancelMessage,
  choiceMessage,
  endOfTurnMessage,
  sayMessage,
  startMessage,
  type BoardMessage,
  type ServiceMessage,
  type ServiceState,
} from './protocol';
import { TEXT_REJECTED, tokenFitsSocket, type TransportCallbacks } from './transport';
import { DEFAULT_VOICE_SETTINGS, voiceSettings } from './voiceSettings';
import type { ScreenWakeLock } from './wakeLock';

export const AWAIT_MS = 180_000;
export const MODE_KEY = 'corvela.voice.mode';
export const MUTED_KEY = 'corvela.voice.muted';

export const TEXT_NO_PASSWORD = 'no password saved — set one in Settings first';
export const TEXT_PERMISSION = 'microphone permission denied — type instead, or allow it and switch back';
export const TEXT_NO_ANSWER = 'no answer to that one — corvela stopped responding; try again';
export const TEXT_DROPPED = 'The connection dropped, so that question was never answered — ask me again.';
export const TEXT_SERVICE_FAILED = 'something went wrong';

export interface Banner {
  text: string;
  error: boolean;
  /** A new number for every banner, so one closed by the user shows again when raised again. */
  id: number;
}

export interface VoiceView {
  phase: Phase;
  mode: Mode;
  repliesMuted: boolean;
  micMuted: boolean;
  level: number;
  turns: readonly ShownTurn[];
  hasMore: boolean;
  loadingEarlier: boolean;
  awaiting: boolean;
  dropped: boolean;
  banner: Banner | null;
  /** Whether the configured reply speaker works in this browser. */
  canSpeak: boolean;
  draft: string;
  dictation: DictationState;
  dictationSeconds: number;
  /** Raised whenever the conversation should show its end. */
  scrollToEnd: number;
}

/** What the session needs of the socket client. */
export interface SessionTransport {
  send(pcm: ArrayBuffer): void;
  control(message: BoardMessage): void;
  close(): void;
}

export interface SessionEnvironment {
  readToken: () => string;
  getSettings: () => Promise<Settings>;
  createTransport: (token: string, callbacks: TransportCallbacks) => SessionTransport;
  openCapture: (callbacks: CaptureCallbacks, options: CaptureOptions) => Promise<VoiceCapture>;
  speech: {
    prime: () => void;
    speak: (engine: string, markdown: string, done: () => void) => void;
    stop: () => void;
    supported: (engine: string) => boolean;
  };
  mediaSession: MediaSessionBridge;
  wakeLock: ScreenWakeLock;
  storage: { get: (key: string) => string | null; set: (key: string, value: string) => void };
  setTimer: (callback: () => void, ms: number) => unknown;
  clearTimer: (handle: unknown) => void;
  createConversation: (hooks: ConstructorParameters<typeof Conversation>[0]) => Conversation;
  createDictation: (callbacks: DictationCallbacks) => Dictation;
}

export class VoiceSession {
  private view: VoiceView;
  private readonly listeners = new Set<() => void>();
  private settings = DEFAULT_VOICE_SETTINGS;
  private transport: SessionTransport | null = null;
  private capture: VoiceCapture | null = null;
  private openingCapture = false;
  private queue: string[] = [];
  private heldOptions: string[] = [];
  private awaitTimer: unknown = null;
  private announce = false;
  private primed = false;
  // Each reply or announcement spoken takes a new number; a cut-off one's late end leaves the next alone.
  private speech = 0;
  private banners = 0;
  private closed = false;
  readonly conversation: Conversation;
  private readonly dictation: Dictation;

  constructor(private readonly env: SessionEnvironment) {
    this.conversation = env.createConversation({
      changed: () => this.syncConversation(),
      failed: (text) => this.warn(text),
      loaded: () => this.update({ scrollToEnd: this.view.scrollToEnd + 1 }),
    });
    this.dictation = env.createDictation({ onText: (text) => this.appendDraft(text), onError: (text) => this.warn(text) });
    this.dictation.subscribe(() =>
      this.update({ dictation: this.dictation.state, dictationSeconds: this.dictation.seconds }),
    );
    this.view = {
      phase: 'off',
      mode: env.storage.get(MODE_KEY) === 'text' ? 'text' : 'voice',
      repliesMuted: env.storage.get(MUTED_KEY) === '1',
      micMuted: false,
      level: 0,
      turns: [],
      hasMore: false,
      loadingEarlier: false,
      awaiting: false,
      dropped: false,
      banner: null,
      canSpeak: env.speech.supported(DEFAULT_VOICE_SETTINGS.ttsEngine),
      draft: '',
      dictation: 'idle',
      dictationSeconds: 0,
      scrollToEnd: 0,
    };
  }

  // ---- for the page ---------------------------------------------------------

  readonly subscribe = (listener: () => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  readonly snapshot = () => this.view;

  /** The page opened: the settings for this visit and the newest turns. */
  open(): void {
    this.closed = false;
    this.env.getSettings().then(
      (settings) => {
        if (this.closed) return;
        this.settings = voiceSettings(settings);
        this.update({ canSpeak: this.env.speech.supported(this.settings.ttsEngine) });
      },
      () => undefined,
    );
    void this.conversation.loadNewest();
  }

  /** The page closed (the user left the tab): nothing of the session may outlive it. */
  close(): void {
    this.endSession();
    this.dictation.cancel();
    this.conversation.forgetLoads();
    this.closed = true;
  }

  readonly toggleSession = () => {
    if (this.view.phase !== 'off') {
      this.endSession();
      return;
    }
    this.primeOnce();
    if (this.connect() && this.view.mode === 'voice') void this.openMicrophone();
  };

  readonly setDraft = (draft: string) => this.update({ draft });

  readonly send = () => {
    const text = this.view.draft.trim();
    if (!text) return;
    this.update({ draft: '' });
    this.primeOnce();
    this.env.speech.stop();
    this.capture?.setDucked(false);
    const phase = this.view.phase;
    if (!this.transport || phase === 'connecting' || phase === 'reconnecting') {
      this.queue.push(text);
      if (!this.transport && !this.connect()) this.queue = [];
      return;
    }
    this.say(this.transport, text);
    this.startAwaiting();
  };

  readonly pick = (key: string, option: string) => {
    const turn = this.conversation.find(key);
    if (this.view.phase === 'off' || !this.transport || !turn || turn.answer) return;
    this.env.speech.stop();
    this.capture?.setDucked(false);
    this.conversation.answer(key, option);
    this.transport.control(choiceMessage(option));
    this.startAwaiting();
  };

  readonly toggleMicMute = () => {
    const micMuted = !this.view.micMuted;
    this.update({ micMuted });
    this.capture?.setMuted(micMuted);
    if (!micMuted) return;
    this.update({ level: 0 });
    if (this.view.phase === 'hearing') {
      this.transport?.control(cancelMessage());
      this.setIdle();
    }
  };

  readonly toggleRepliesMuted = () => {
    const repliesMuted = !this.view.repliesMuted;
    this.env.storage.set(MUTED_KEY, repliesMuted ? '1' : '0');
    this.update({ repliesMuted });
    if (repliesMuted) this.stopSpeaking();
  };

  readonly setMode = (mode: Mode) => {
    if (mode === this.view.mode) return;
    this.env.storage.set(MODE_KEY, mode);
    this.dictation.cancel();
    this.update({ mode });
    if (mode === 'text') {
      this.stopSpeaking();
      this.reevaluate();
      this.closeMicrophone();
    } else {
      this.reevaluate();
      this.primeOnce();
      if (this.transport) void this.openMicrophone();
    }
  };

  readonly toggleDictation = () => this.dictation.toggle();

  readonly newConversation = async () => {
    if (await this.conversation.clear()) this.stopAwaiting();
  };

  readonly loadEarlier = () => void this.conversation.loadEarlier();

  readonly dismissBanner = () => this.update({ banner: null });

  // ---- the session ------------------------------------------------------------

  private update(patch: Partial<VoiceView>): void {
    this.view = { ...this.view, ...patch };
    for (const listener of this.listeners) listener();
  }

  private syncConversation(): void {
    const { turns, hasMore, loadingEarlier } = this.conversation;
    this.update({ turns, hasMore, loadingEarlier });
  }

  private warn(text: string, error = false): void {
    this.banners += 1;
    this.update({ banner: { text, error, id: this.banners } });
  }

  private setIdle(): void {
    this.update({ phase: idlePhase(this.view.mode) });
  }

  private reevaluate(): void {
    this.update({ phase: reevaluate(this.view.phase, this.view.mode) });
  }

  private primeOnce(): void {
    if (this.primed) return;
    this.primed = true;
    this.env.speech.prime();
  }

  /** Opens the socket when none is open; false when there is no token to open it with. */
  private connect(): boolean {
    if (this.transport) return true;
    const token = this.env.readToken();
    if (!token) {
      this.warn(TEXT_NO_PASSWORD);
      return false;
    }
    // The service could never take it: the page says what a socket closed with 1008 says, and tries no socket.
    if (!tokenFitsSocket(token)) {
      this.warn(TEXT_REJECTED);
      return false;
    }
    this.update({ banner: null, phase: 'connecting' });
    this.env.wakeLock.acquire(() => this.settings.wakeLockWanted);
    let created: SessionTransport | null = null;
    // A transport's late callbacks (its own close after the session ended) must not touch a newer session.
    const current = () => created !== null && created === this.transport;
    created = this.env.createTransport(token, {
      onOpen: () => current() && this.opened(),
      onMessage: (message) => current() && this.received(message),
      onRetry: () => current() && this.retrying(),
      onClose: (text, error) => current() && this.ended(text, error),
    });
    this.transport = created;
    return true;
  }

  private opened(): void {
    const transport = this.transport!;
    transport.control(startMessage(this.capture?.sampleRate));
    this.setIdle();
    const queued = this.queue;
    this.queue = [];
    for (const text of queued) this.say(transport, text);
    if (this.announce) {
      this.announce = false;
      // A question typed while the socket was down says more than the notice would.
      if (queued.length === 0) this.speakAnnouncement(TEXT_DROPPED);
    }
  }

  /** The service answers a typed message without repeating it, so the page shows it as it goes out. */
  private say(transport: SessionTransport, text: string): void {
    transport.control(sayMessage(text));
    this.conversation.append({ who: 'you', text });
  }

  private retrying(): void {
    if (this.view.awaiting) this.markDropped();
    this.stopAwaiting();
    this.update({ phase: 'reconnecting' });
  }

  private ended(text: string, error: boolean): void {
    if (this.view.awaiting) this.markDropped();
    if (this.view.phase !== 'off') {
      this.banners += 1;
      this.update({ banner: { text, error, id: this.banners } });
    }
    this.endSession();
  }

  private received(message: ServiceMessage): void {
    switch (message.type) {
      case 'transcript':
        this.heldOptions = [];
        if (message.text.trim()) {
          this.conversation.append({ who: 'you', text: message.text });
          this.startAwaiting();
        } else {
          this.stopAwaiting();
        }
        break;
      case 'choices':
        this.heldOptions = message.options;
        break;
      case 'reply':
        this.replied(message.text);
        break;
      case 'error':
        this.stopAwaiting();
        this.warn(message.message || TEXT_SERVICE_FAILED);
        break;
      case 'state':
        this.stateReceived(message.state);
        break;
    }
  }

  private stateReceived(state: ServiceState): void {
    if (state === 'transcribing' || state === 'thinking') {
      this.update({ phase: state });
      this.startAwaiting();
    } else if (state === 'warming_up') {
      this.update({ phase: 'warming' });
      this.startAwaiting();
    } else if (state === 'listening') {
      this.stopAwaiting();
      if (this.view.phase !== 'speaking') this.setIdle();
    }
  }

  private replied(text: string): void {
    const options = this.heldOptions;
    this.heldOptions = [];
    this.stopAwaiting();
    this.conversation.append({ who: 'corvela', text, options: options.length > 0 ? options : null });
    this.update({ scrollToEnd: this.view.scrollToEnd + 1 });
    if (this.view.repliesMuted) {
      this.setIdle();
      return;
    }
    this.update({ phase: 'speaking' });
    this.capture?.setDucked(true);
    const mine = ++this.speech;
    this.env.speech.speak(this.settings.ttsEngine, text, () => {
      if (mine !== this.speech) return;
      this.capture?.setDucked(false);
      if (this.view.phase === 'speaking') this.setIdle();
    });
  }

  private speakAnnouncement(text: string): void {
    if (this.view.repliesMuted || !this.env.speech.supported(this.settings.ttsEngine)) return;
    this.capture?.setDucked(true);
    const mine = ++this.speech;
    this.env.speech.speak(this.settings.ttsEngine, text, () => {
      if (mine === this.speech) this.capture?.setDucked(false);
    });
  }

  private stopSpeaking(): void {
    this.env.speech.stop();
    this.capture?.setDucked(false);
    if (this.view.phase === 'speaking') this.setIdle();
  }

  private startAwaiting(): void {
    if (this.awaitTimer !== null) this.env.clearTimer(this.awaitTimer);
    this.awaitTimer = this.env.setTimer(() => this.noAnswer(), AWAIT_MS);
    this.update({ dropped: false, awaiting: true, scrollToEnd: this.view.scrollToEnd + 1 });
  }

  private stopAwaiting(): void {
    if (this.awaitTimer !== null) this.env.clearTimer(this.awaitTimer);
    this.awaitTimer = null;
    if (this.view.awaiting) this.update({ awaiting: false });
  }

  private noAnswer(): void {
    this.awaitTimer = null;
    this.stopAwaiting();
    this.warn(TEXT_NO_ANSWER);
    this.setIdle();
  }

  private markDropped(): void {
    this.announce = true;
    this.update({ dropped: true, scrollToEnd: this.view.scrollToEnd + 1 });
  }

  private async openMicrophone(): Promise<void> {
    if (this.capture || this.openingCapture) return;
    this.openingCapture = true;
    const toggle = () => this.toggleMicMute();
    this.env.mediaSession.install(toggle);
    let capture: VoiceCapture;
    try {
      capture = await this.env.openCapture(
        {
          onChunk: (pcm) => this.transport?.send(pcm),
          onLevel: (rms) => this.update({ level: this.view.micMuted ? 0 : rms }),
          onInputDead: () => this.microphoneDied(),
          onSpeechStart: () => this.speechStarted(),
          onEndOfTurn: () => {
            this.transport?.control(endOfTurnMessage());
            this.startAwaiting();
          },
        },
        {
          detector: this.settings.vadEngine,
          vadMode: this.settings.vadMode,
          sileroThreshold: this.settings.sileroThreshold,
        },
      );
    } catch (error) {
      this.openingCapture = false;
      if (this.closed) return;
      this.warn(permissionRefused(error) ? TEXT_PERMISSION : openFailureText(error));
      this.env.mediaSession.uninstall();
      this.env.storage.set(MODE_KEY, 'text');
      this.update({ mode: 'text' });
      this.reevaluate();
      return;
    }
    this.openingCapture = false;
    if (this.view.mode !== 'voice' || !this.transport) {
      capture.close();
      this.env.mediaSession.uninstall();
      return;
    }
    // Installed again: a session that ended and restarted while the microphone opened uninstalled it.
    this.env.mediaSession.install(toggle);
    this.capture = capture;
    capture.setMuted(this.view.micMuted);
    this.transport.control(startMessage(capture.sampleRate));
    this.reevaluate();
  }

  private speechStarted(): void {
    if (this.view.phase === 'speaking') {
      this.env.speech.stop();
      this.transport?.control(cancelMessage());
      this.capture?.setDucked(false);
    }
    this.update({ phase: 'hearing' });
  }

  private microphoneDied(): void {
    this.warn(deadMicrophoneText());
    this.closeMicrophone();
    this.update({ mode: 'text' });
    this.reevaluate();
  }

  private closeMicrophone(): void {
    const capture = this.capture;
    this.capture = null;
    this.env.mediaSession.uninstall();
    this.update({ level: 0, micMuted: false });
    if (!capture) return;
    capture.close();
    console.info('[voice] microphone closed — capture stopped');
  }

  private endSession(): void {
    this.env.speech.stop();
    const transport = this.transport;
    this.transport = null;
    transport?.close();
    this.queue = [];
    this.announce = false;
    this.env.wakeLock.release();
    this.stopAwaiting();
    this.closeMicrophone();
    this.update({ phase: 'off' });
  }

  private appendDraft(text: string): void {
    const draft = this.view.draft;
    this.update({ draft: draft.trim() ? `${draft.trimEnd()} ${text}` : text });
  }
}
