// The conversation the Voice page shows: the stored history, newest page
// first and earlier pages on demand, with the turns of this visit after it.
import { clearVoiceHistory, describeError, voiceHistory, type VoiceHistoryPage, type VoiceTurn } from '../../api/client';

export const PAGE_SIZE = 50;

/** A turn with a key that stays the same for as long as the page shows it. */
export interface ShownTurn extends VoiceTurn {
  key: string;
}

export interface ConversationApi {
  voiceHistory: (before: number | undefined, limit: number) => Promise<VoiceHistoryPage>;
  clearVoiceHistory: () => Promise<unknown>;
}

const serviceApi: ConversationApi = {
  voiceHistory: (before, limit) => voiceHistory(before, limit),
  clearVoiceHistory,
};

export interface ConversationHooks {
  /** The turns, the older-turns flag or the loading flag changed. */
  changed: () => void;
  failed: (text: string) => void;
  /** The newest page arrived: the page scrolls to the end. */
  loaded: () => void;
}

export class Conversation {
  turns: readonly ShownTurn[] = [];
  hasMore = false;
  loadingEarlier = false;
  private cursor: number | null = null;
  // Bumped by a clear: a page that arrives afterwards belongs to the old conversation.
  private generation = 0;
  private keys = 0;
  private readonly prependWatchers = new Set<() => void>();

  constructor(
    private readonly hooks: ConversationHooks,
    private readonly api: ConversationApi = serviceApi,
  ) {}

  /** Calls `watcher` just before earlier turns go ahead of the list, while the old layout still shows. */
  watchPrepend(watcher: () => void): () => void {
    this.prependWatchers.add(watcher);
    return () => this.prependWatchers.delete(watcher);
  }

  /** Pages still on their way are dropped: the page is closing. */
  forgetLoads(): void {
    this.generation += 1;
    this.loadingEarlier = false;
  }

  async loadNewest(): Promise<void> {
    const mine = this.generation;
    let page: VoiceHistoryPage;
    try {
      page = await this.api.voiceHistory(undefined, PAGE_SIZE);
    } catch (error) {
      if (mine === this.generation) this.hooks.failed(`could not load the conversation: ${describeError(error)}`);
      return;
    }
    if (mine !== this.generation) return;
    const turns = this.stored(page);
    this.hasMore = page.has_more === true;
    this.cursor = oldestId(turns);
    this.turns = [...turns, ...this.turns];
    this.hooks.changed();
    this.hooks.loaded();
  }

  async loadEarlier(): Promise<void> {
    if (!this.hasMore || this.loadingEarlier || this.cursor === null) return;
    const mine = this.generation;
    this.loadingEarlier = true;
    this.hooks.changed();
    try {
      const page = await this.api.voiceHistory(this.cursor, PAGE_SIZE);
      if (mine !== this.generation) return;
      const turns = this.stored(page);
      this.hasMore = page.has_more === true && turns.length > 0;
      if (turns.length > 0) {
        this.cursor = oldestId(turns) ?? this.cursor;
        for (const watcher of this.prependWatchers) watcher();
        this.turns = [...turns, ...this.turns];
      }
    } catch (error) {
      if (mine === this.generation) this.hooks.failed(`could not load earlier turns: ${describeError(error)}`);
    } finally {
      if (mine === this.generation) {
        this.loadingEarlier = false;
        this.hooks.changed();
      }
    }
  }

  /** Deletes the stored conversation; true when it is gone. */
  async clear(): Promise<boolean> {
    try {
      await this.api.clearVoiceHistory();
    } catch (error) {
      this.hooks.failed(`could not clear the conversation: ${describeError(error)}`);
      return false;
    }
    this.generation += 1;
    this.turns = [];
    this.cursor = null;
    this.hasMore = false;
    this.loadingEarlier = false;
    this.hooks.changed();
    return true;
  }

  append(turn: VoiceTurn): void {
    this.turns = [...this.turns, this.shown(turn)];
    this.hooks.changed();
  }

  private shown(turn: VoiceTurn): ShownTurn {
    this.keys += 1;
    return { ...turn, key: `turn-${this.keys}` };
  }

  private stored(page: VoiceHistoryPage): ShownTurn[] {
    const turns = Array.isArray(page?.turns) ? page.turns : [];
    return turns.map((turn) => this.shown(turn));
  }

  find(key: string): ShownTurn | undefined {
    return this.turns.find((turn) => turn.key === key);
  }

  /** Records the option picked on a reply; only that turn changes. */
  answer(key: string, option: string): void {
    this.turns = this.turns.map((turn) => (turn.key === key ? { ...turn, answer: option } : turn));
    this.hooks.changed();
  }
}

function oldestId(turns: readonly ShownTurn[]): number | null {
  const first = turns[0]?.id;
  return typeof first === 'number' ? first : null;
}
