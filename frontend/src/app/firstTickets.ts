// The board's first ticket list, asked for as soon as the board may ask (once
// its script runs, or once the desktop has handed the token over): the request
// is on its way while the first screen renders, instead of after. The ticket list's first fetch takes
// this answer; every later fetch asks anew.
import { listTicketsIfChanged, readToken, type TaggedTickets } from '../api/client';

export type FetchList = (etag: string | null) => Promise<TaggedTickets | null>;

/** `fetchList`, except that its first call, if untagged, takes `early` (when there is one). */
export function withEarlyAnswer(fetchList: FetchList, early: Promise<TaggedTickets | null> | null): FetchList {
  let waiting = early;
  return (etag) => {
    const taken = waiting;
    waiting = null;
    return taken !== null && etag === null ? taken : fetchList(etag);
  };
}

let fetchList: FetchList = listTicketsIfChanged;

/** Asks for the first ticket list at once, when there is a token to ask with. */
export function askFirstTickets(): void {
  // Without a token there is nothing to ask for yet: the board goes to pairing.
  const early = readToken() ? listTicketsIfChanged(null) : null;
  // A failure is the first fetch's to handle; until it takes the answer, it is not unhandled.
  early?.catch(() => undefined);
  fetchList = withEarlyAnswer(listTicketsIfChanged, early);
}

export const firstTicketsFetch: FetchList = (etag) => fetchList(etag);
