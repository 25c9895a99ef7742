// The board's one way to the service: where the API is, the device token as a
// bearer credential, one error type with a readable text, one operation per
// endpoint.

declare global {
  interface Window {
    __CORVELA_API_BASE__?: unknown;
    isDesktopShell?: boolean;
  }
}

const TOKEN_KEY = 'corvela.token';

/** The API base set by the desktop shell, or '' for the page's own origin. Read at every use. */
export function resolveApiBase(): string {
  const base = typeof window === 'undefined' ? undefined : window.__CORVELA_API_BASE__;
  if (typeof base !== 'string') return '';
  return base.replace(/\/+$/, '');
}

/** WebSocket URL for an API path: ws(s) on the base, or on the page's own host. */
export function socketUrl(path: string): string {
  const base = resolveApiBase();
  if (base) return base.replace(/^http/, 'ws') + path;
  const scheme = window.location.protocol === 'https:' ? 'wss:' : 'ws:';
  return `${scheme}//${window.location.host}${path}`;
}

/** Host and port of the API, for diagnostic texts only. */
export function apiHost(): string {
  const base = resolveApiBase();
  if (!base) return window.location.host;
  try {
    return new URL(base).host;
  } catch {
    return base;
  }
}

export function readToken(): string {
  try {
    return window.localStorage.getItem(TOKEN_KEY) ?? '';
  } catch {
    return '';
  }
}

/** Stores a token; the empty text removes the key instead of storing an empty value. */
export function storeToken(value: string): void {
  if (value) window.localStorage.setItem(TOKEN_KEY, value);
  else window.localStorage.removeItem(TOKEN_KEY);
}

let onUnauthorized: (() => void) | null = null;

/** Installs the one page-wide 401 callback, replacing any earlier one. */
export function setUnauthorizedHandler(callback: (() => void) | null): void {
  onUnauthorized = callback;
}

export class ApiError extends Error {
  readonly status: number;

  constructor(status: number, body: string) {
    super(`${status}: ${body}`);
    // The generic name keeps the plain string form "Error: <status>: <body>".
    this.name = 'Error';
    this.status = status;
  }
}

export interface FetchOptions {
  method?: string;
  body?: BodyInit | null;
  headers?: Record<string, string>;
  signal?: AbortSignal;
  cache?: RequestCache;
}

export async function apiFetch(path: string, options: FetchOptions = {}): Promise<Response> {
  const token = readToken();
  const headers: Record<string, string> = { 'content-type': 'application/json' };
  if (token) headers.authorization = `Bearer ${token}`;
  Object.assign(headers, options.headers ?? {});
  const response = await fetch(resolveApiBase() + path, {
    method: options.method,
    body: options.body,
    signal: options.signal,
    cache: options.cache,
    headers,
  });
  if (response.status === 401) onUnauthorized?.();
  return response;
}

async function failure(response: Response): Promise<ApiError> {
  return new ApiError(response.status, await response.text());
}

export async function apiJson<T>(path: string, options: FetchOptions = {}): Promise<T> {
  const response = await apiFetch(path, options);
  if (!response.ok) throw await failure(response);
  return (await response.json()) as T;
}

/** The text the board shows for a failure: the service's `detail` when it sent one. */
export function describeError(error: unknown): string {
  const message = error instanceof Error ? error.message : String(error);
  const colon = message.indexOf(':');
  if (colon >= 0) {
    try {
      const parsed: unknown = JSON.parse(message.slice(colon + 1));
      if (parsed && typeof parsed === 'object' && typeof (parsed as { detail?: unknown }).detail === 'string') {
        return (parsed as { detail: string }).detail;
      }
    } catch {
      // not JSON: the whole message is the best description
    }
  }
  return message;
}

const json = (value: unknown): string => JSON.stringify(value);

// ---- shapes the board reads -------------------------------------------------

export interface TicketParams {
  model?: string;
  effort?: string;
  [key: string]: unknown;
}

export interface TicketSummary {
  id: number;
  title: string;
  /** One of the board's column statuses, or one a newer service knows and the board does not. */
  status: string;
  type: string;
  priority: number;
  repo_path: string;
  agent: string;
  params: TicketParams;
  pending_run_kind: string | null;
  last_run_kind: string | null;
  blocked_by: number[];
  pr_url: string;
  prd_id: number | null;
}

export interface TicketRef {
  id: number;
  title: string;
}

export interface Comment {
  author: string;
  created_at: string;
  body: string;
}

export interface Run {
  id: number;
  kind: string;
  status: string;
  started_at: string;
  exit_code: number | null;
  num_turns: number | null;
}

export interface TicketDetail extends TicketSummary {
  instructions: string;
  depends_on: TicketRef[];
  blocks: TicketRef[];
  branch: string | null;
  worktree_path: string | null;
  session_id: string | null;
  comments: Comment[];
  runs: Run[];
}

export type TicketPatch = Partial<
  Pick<TicketDetail, 'status' | 'title' | 'repo_path' | 'priority' | 'instructions' | 'agent' | 'params'>
>;

export interface NewTicket {
  title: string;
  instructions?: string;
  repo_path: string;
  status: string;
  type: string;
  priority: number;
  agent?: string;
  params: TicketParams;
}

export interface Prd {
  id: number;
  title: string;
  status: string;
  repo_path: string;
  body: string;
  body_missing: boolean;
  can_process: boolean;
  chain_error: string | null;
}

export interface Agent {
  name: string;
  label: string;
  models: string[];
  efforts: string[];
  default_model: string;
  default_effort: string;
}

/** A program the service runs for local speech, as found on the machine running the API. */
export interface SpeechEngine {
  /** What it is called, e.g. "pocketsphinx". */
  engine: string;
  /** The program run for it, e.g. "pocketsphinx_continuous". */
  program: string;
  /** Where the program was found; null when it was not. */
  path: string | null;
  /** Its version when the program says it; null otherwise. */
  version: string | null;
  /** Whether it can serve now (installed, with what it needs). */
  found: boolean;
}

export interface SpeechEngines {
  /** Serves stt_engine "whisper". */
  recognition: SpeechEngine;
  /** Serves tts_engine "local". */
  synthesis: SpeechEngine;
}

export interface Features {
  prds: boolean;
  /** Missing from a service that does not report its speech programs. */
  speech?: SpeechEngines;
}

export interface Check {
  id: string;
  title: string;
  detail: string;
  state: 'ok' | 'warn' | 'fail';
  kind: 'must' | 'should' | 'optional';
  approximate?: boolean;
  children: Check[];
}

export interface Onboarding {
  completed_at: string | null;
  blockers: Check[];
}

export interface Preflight {
  checks: Check[];
  working_dir: string;
  working_dir_input: string;
  repos: unknown[];
}

export interface NetworkPreflight {
  checks: Check[];
}

export type Settings = Record<string, unknown> & {
  working_dir?: string;
  /** The address of this machine the API also listens on for phones; '' is off. */
  lan_address?: string;
};

export interface NetworkAddress {
  address: string;
  /** The interface it is on; '' where the service could not tell. */
  interface: string;
}

/** Where phones on the local network reach the board. */
export interface Network {
  /** This machine's IPv4 addresses beyond loopback. */
  addresses: NetworkAddress[];
  lan_address: string;
  port: number;
  /** The API listens on `lan_address` now. */
  listening: boolean;
  /** Why it cannot listen there, or ''. */
  error: string;
  /** Where phones reach the board, and pairing links point; '' for nowhere. */
  board_url: string;
  /** The environment setting that decides where phones reach the service; the setting then does not apply. */
  fixed_by: string | null;
}

export interface PairOffer {
  code: string;
  expires_at: string;
  public_url?: string;
  pair_url?: string;
}

export interface Device {
  id: number;
  name: string;
  revoked_at: string | null;
  last_seen_at: string | null;
}

export interface RunLog {
  text: string;
  archived: boolean;
}

/** A conversation turn as the history returns it; turns added live from the socket have no id. */
export interface VoiceTurn {
  id?: number;
  who: 'you' | 'corvela';
  text: string;
  options?: string[] | null;
  answer?: string | null;
}

export interface VoiceHistoryPage {
  turns: VoiceTurn[];
  has_more: boolean;
}

// ---- one operation per endpoint -------------------------------------------

export const listTickets = () => apiJson<TicketSummary[]>('/api/tickets');

/** A ticket list and the entity tag the service gave it. */
export interface TaggedTickets {
  tickets: TicketSummary[];
  etag: string | null;
}

/**
 * The ticket list unless it is still the one tagged `etag`: then the service
 * answers 304 without a body and this gives null. The browser's cache stays out
 * of it, so a 304 always reaches the caller and no list is stored on disk.
 */
export async function listTicketsIfChanged(etag: string | null): Promise<TaggedTickets | null> {
  const response = await apiFetch('/api/tickets', {
    headers: etag === null ? undefined : { 'if-none-match': etag },
    cache: 'no-store',
  });
  if (response.status === 304) return null;
  if (!response.ok) throw await failure(response);
  return { tickets: (await response.json()) as TicketSummary[], etag: response.headers.get('etag') };
}

export const getTicket = (id: number) => apiJson<TicketDetail>(`/api/tickets/${id}`);
export const createTicket = (values: NewTicket) =>
  apiJson<unknown>('/api/tickets', { method: 'POST', body: json(values) });
export const patchTicket = (id: number, patch: TicketPatch) =>
  apiJson<TicketDetail>(`/api/tickets/${id}`, { method: 'PATCH', body: json(patch) });

export async function deleteTicket(id: number): Promise<void> {
  const response = await apiFetch(`/api/tickets/${id}`, { method: 'DELETE' });
  if (!response.ok) throw await failure(response);
}

export const setDependencies = (id: number, dependsOn: number[]) =>
  apiJson<unknown>(`/api/tickets/${id}/dependencies`, { method: 'PUT', body: json({ depends_on: dependsOn }) });
export const addComment = (id: number, body: string) =>
  apiJson<unknown>(`/api/tickets/${id}/comments`, { method: 'POST', body: json({ body, author: 'user' }) });

/**
 * Reads a body as text chunk by chunk, giving the page's event loop a turn
 * between chunks: decoding a multi-megabyte log in one go blocks the page.
 */
async function readTextInTurns(response: Response): Promise<string> {
  if (!response.body) return response.text();
  const reader = response.body.getReader();
  const decoder = new TextDecoder();
  const parts: string[] = [];
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    parts.push(decoder.decode(value, { stream: true }));
    await new Promise((resolve) => setTimeout(resolve, 0));
  }
  parts.push(decoder.decode());
  return parts.join('');
}

/** A run's log as text; an archived log (410) carries the service's explanation instead. */
export async function runLog(id: number): Promise<RunLog> {
  const response = await apiFetch(`/api/runs/${id}/log`);
  const body = await readTextInTurns(response);
  if (response.status === 410) return { text: describeError(new ApiError(410, body)), archived: true };
  if (!response.ok) return { text: '', archived: false };
  return { text: body, archived: false };
}

export const listPrds = () => apiJson<Prd[]>('/api/prds');
export const getPrd = (id: number) => apiJson<Prd>(`/api/prds/${id}`);
export const patchPrd = (id: number, patch: { status?: string }) =>
  apiJson<unknown>(`/api/prds/${id}`, { method: 'PATCH', body: json(patch) });
export const features = () => apiJson<Features>('/api/features');
export const repos = () => apiJson<string[]>('/api/repos');
export const agents = () => apiJson<Agent[]>('/api/agents');
export const stats = <T = unknown>() => apiJson<T>('/api/stats');
export const onboarding = () => apiJson<Onboarding>('/api/onboarding');
export const completeOnboarding = () => apiJson<Onboarding>('/api/onboarding/complete', { method: 'POST' });
export const preflight = () => apiJson<Preflight>('/api/preflight');
export const preflightNetwork = () => apiJson<NetworkPreflight>('/api/preflight/network');
export const getSettings = () => apiJson<Settings>('/api/settings');
export const putSettings = (settings: Settings) =>
  apiJson<Settings>('/api/settings', { method: 'PUT', body: json(settings) });
export const getNetwork = () => apiJson<Network>('/api/network');
export const pairStart = () => apiJson<PairOffer>('/api/pair/start', { method: 'POST' });
export const pairRedeem = (code: string, deviceName: string) =>
  apiJson<{ device_token: string }>('/api/pair/redeem', {
    method: 'POST',
    body: json({ code, device_name: deviceName }),
  });
export const devices = () => apiJson<Device[]>('/api/devices');
export const revokeDevice = (id: number) => apiJson<unknown>(`/api/devices/${id}`, { method: 'DELETE' });
export const dismissDevice = (id: number) => apiJson<Device[]>(`/api/devices/${id}/dismiss`, { method: 'POST' });

export function voiceHistory<T = VoiceHistoryPage>(before?: number, limit?: number): Promise<T> {
  const query = new URLSearchParams();
  if (before !== undefined) query.set('before', String(before));
  if (limit !== undefined) query.set('limit', String(limit));
  const qs = query.toString();
  return apiJson<T>(`/api/voice/history${qs ? `?${qs}` : ''}`);
}

export const clearVoiceHistory = () => apiJson<unknown>('/api/voice/history', { method: 'DELETE' });

export const transcribe = (wav: Blob | ArrayBuffer, signal?: AbortSignal) =>
  apiJson<{ text: string }>('/api/voice/transcribe', {
    method: 'POST',
    body: wav,
    headers: { 'content-type': 'audio/wav' },
    signal,
  });

export async function speak(text: string): Promise<ArrayBuffer> {
  const response = await apiFetch('/api/voice/speak', { method: 'POST', body: json({ text }) });
  if (!response.ok) throw await failure(response);
  return response.arrayBuffer();
}
