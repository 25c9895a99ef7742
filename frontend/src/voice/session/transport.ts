// The voice session's socket: one WebSocket to the service, reopened after
// transient drops, with the voice log forwarded over it.
import { apiHost, socketUrl } from '../../api/client';
import { clearVoiceLogForwarder, setVoiceLogForwarder, voiceLog, type VoiceLogEntry } from '../audio/voiceLog';
import { debugMessage, parseServiceMessage, type BoardMessage, type ServiceMessage } from './protocol';

const PATH = '/api/voice/ws';
export const HANDSHAKE_MS = 10_000;
export const MAX_REOPENS = 6;
const MAX_QUEUED_LOG = 200;

export const TEXT_NO_ANSWER = 'corvela did not answer — is the API running?';
export const TEXT_UNREACHABLE = 'could not reach corvela';
export const TEXT_LOST = 'lost the connection to corvela — tap to try again';
export const TEXT_REJECTED = 'the password was rejected — check Settings';
export const TEXT_FAILED = 'corvela failed on its side — check the API log, then try again';
export const TEXT_STOPPED = 'stopped';

const CONNECTING = 0;
const OPEN = 1;

/** What the client needs of a WebSocket; the browser's own fits. */
export interface SocketLike {
  readonly readyState: number;
  binaryType: string;
  onopen: ((event: unknown) => void) | null;
  onmessage: ((event: { data: unknown }) => void) | null;
  onerror: ((event: unknown) => void) | null;
  onclose: ((event: { code: number }) => void) | null;
  send(data: string | ArrayBuffer): void;
  close(): void;
}

export interface TransportCallbacks {
  onOpen: () => void;
  onMessage: (message: ServiceMessage) => void;
  onRetry: () => void;
  /** The session is over; `error` says whether the page shows the text as an error or a warning. */
  onClose: (text: string, error: boolean) => void;
}

export interface TransportEnvironment {
  openSocket: (url: string, protocols: string[]) => SocketLike;
  setTimer: (callback: () => void, ms: number) => unknown;
  clearTimer: (handle: unknown) => void;
}

const browserEnvironment: TransportEnvironment = {
  openSocket: (url, protocols) => new WebSocket(url, protocols) as unknown as SocketLike,
  setTimer: (callback, ms) => setTimeout(callback, ms),
  clearTimer: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

type CloseAction = 'retry' | 'fail' | 'report';

function classify(code: number): CloseAction {
  if (code === 1006 || code === 1012) return 'retry';
  if (code === 1011) return 'fail';
  return 'report';
}

function textForCode(code: number): string {
  if (code === 1008) return TEXT_REJECTED;
  if (code === 1011) return TEXT_FAILED;
  return `connection closed (${code})`;
}

// A subprotocol is an HTTP token: the browser will not even open a socket
// that offers anything else, so the token goes out only when it fits.
const PROTOCOL_TOKEN = /^[!#$%&'*+\-.^_`|~0-9A-Za-z]+$/;

/** Whether the socket can carry `token` in its subprotocol. */
export function tokenFitsSocket(token: string): boolean {
  return PROTOCOL_TOKEN.test(token);
}

/** Delay before reopen number `attempt` (1-based): 1, 2, 4, 8, 15, 15 s. */
export function reopenDelay(attempt: number): number {
  return Math.min(1000 * 2 ** (attempt - 1), 15_000);
}

export class VoiceTransport {
  private socket: SocketLike | null = null;
  private reason = '';
  private attempt = 0;
  private established = false;
  private closedByBoard = false;
  private handshakeTimer: unknown = null;
  private reopenTimer: unknown = null;
  private readonly queue: VoiceLogEntry[] = [];
  private readonly forward = (entry: VoiceLogEntry) => this.forwardLog(entry);

  constructor(
    private readonly token: string,
    private readonly callbacks: TransportCallbacks,
    private readonly env: TransportEnvironment = browserEnvironment,
  ) {
    setVoiceLogForwarder(this.forward);
    this.connect();
  }

  /** Sends one binary audio frame, or drops it when the socket is not open. */
  send(pcm: ArrayBuffer): void {
    if (this.isOpen()) {
      this.socket!.send(pcm);
      voiceLog('transport', 'sent audio', { bytes: pcm.byteLength });
    } else {
      voiceLog('transport', 'dropped audio', { bytes: pcm.byteLength });
    }
  }

  /** Sends one control message; never queued. */
  control(message: BoardMessage): void {
    if (this.isOpen()) {
      this.socket!.send(JSON.stringify(message));
      voiceLog('transport', 'sent', { type: message.type });
    } else {
      voiceLog('transport', 'dropped', { type: message.type });
    }
  }

  close(): void {
    this.closedByBoard = true;
    voiceLog('transport', 'closing', { readyState: this.socket?.readyState });
    this.cancel('reopenTimer');
    this.reason = TEXT_STOPPED;
    this.socket?.close();
    clearVoiceLogForwarder(this.forward);
  }

  private isOpen(): boolean {
    return this.socket !== null && this.socket.readyState === OPEN;
  }

  private cancel(timer: 'handshakeTimer' | 'reopenTimer'): void {
    if (this[timer] !== null) this.env.clearTimer(this[timer]);
    this[timer] = null;
  }

  private forwardLog(entry: VoiceLogEntry): void {
    if (this.isOpen()) {
      this.socket!.send(JSON.stringify(debugMessage(entry)));
      return;
    }
    if (this.queue.length >= MAX_QUEUED_LOG) this.queue.shift();
    this.queue.push(entry);
  }

  private connect(): void {
    this.reopenTimer = null;
    if (this.closedByBoard) return;
    this.reason = '';
    voiceLog('transport', 'connecting', { attempt: this.attempt, established: this.established });
    const socket = this.env.openSocket(socketUrl(PATH), ['corvela.v1', `corvela.token.${this.token}`]);
    socket.binaryType = 'arraybuffer';
    this.socket = socket;
    socket.onopen = () => socket === this.socket && this.opened();
    socket.onmessage = (event) => socket === this.socket && this.received(event.data);
    socket.onerror = () => socket === this.socket && this.failed();
    socket.onclose = (event) => socket === this.socket && this.closed(event.code);
    this.handshakeTimer = this.env.setTimer(() => this.handshakeExpired(socket), HANDSHAKE_MS);
  }

  private handshakeExpired(socket: SocketLike): void {
    this.handshakeTimer = null;
    if (socket !== this.socket || socket.readyState !== CONNECTING) return;
    console.error(`voice: no answer from ${apiHost()}${PATH} after ${HANDSHAKE_MS}ms`);
    if (!this.established) this.reason = TEXT_NO_ANSWER;
    voiceLog('transport', 'handshake timed out', { ms: HANDSHAKE_MS, established: this.established });
    socket.close();
  }

  private opened(): void {
    this.cancel('handshakeTimer');
    this.attempt = 0;
    this.established = true;
    const queued = this.queue.splice(0);
    for (const entry of queued) this.socket!.send(JSON.stringify(debugMessage(entry)));
    voiceLog('transport', 'open', { queued: queued.length });
    this.callbacks.onOpen();
  }

  private received(data: unknown): void {
    // Binary frames from the service carry nothing the board uses.
    if (typeof data !== 'string') return;
    const received = parseServiceMessage(data);
    if (!received.ok) {
      console.error('voice: unparsable frame', data, received.cause ?? received.reason);
      voiceLog('transport', 'refused', { reason: received.reason });
      return;
    }
    const { message } = received;
    const logged: Record<string, unknown> = { type: message.type };
    if (message.type === 'state') logged.state = message.state;
    if ('text' in message) logged.chars = message.text.length;
    voiceLog('transport', 'received', logged);
    this.callbacks.onMessage(message);
  }

  private failed(): void {
    console.error('voice: websocket error');
    voiceLog('transport', 'socket error', { readyState: this.socket?.readyState, established: this.established });
    if (!this.reason && !this.established) this.reason = TEXT_UNREACHABLE;
  }

  private closed(code: number): void {
    this.cancel('handshakeTimer');
    if (this.reason) {
      this.callbacks.onClose(this.reason, false);
      return;
    }
    const action = classify(code);
    const transient = action === 'retry' && this.established;
    voiceLog('transport', 'closed', { code, action, transient, attempt: this.attempt });
    if (transient && this.attempt < MAX_REOPENS) {
      this.attempt += 1;
      const delay = reopenDelay(this.attempt);
      voiceLog('transport', 'reopening', { attempt: this.attempt, delay });
      console.info(`voice: closed (${code}) — reopening, try ${this.attempt}/${MAX_REOPENS}`);
      this.reopenTimer = this.env.setTimer(() => this.connect(), delay);
      this.callbacks.onRetry();
      return;
    }
    this.callbacks.onClose(transient ? TEXT_LOST : textForCode(code), transient || code === 1011);
  }
}
