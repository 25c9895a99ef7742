// How often the board asks the service again, in milliseconds.

/** The shared ticket list, on every tab. */
export const TICKET_LIST_POLL_MS = 3000;
/** The ticket open in the drawer. */
export const TICKET_POLL_MS = 3000;
/** The log of a run that is still running. */
export const RUN_LOG_POLL_MS = 2000;
/** The PRD list, and the open PRD with it. */
export const PRD_POLL_MS = 3000;
/** The statistics, while the stats screen is shown. */
export const STATS_POLL_MS = 10_000;
/** The paired devices, while a pairing code is live. */
export const PAIRED_DEVICES_POLL_MS = 3000;
/** Where phones reach the board, after its address changed: the service's listener follows within about a second. */
export const NETWORK_FOLLOW_MS = 500;
/** How long to keep asking after such a change before leaving the card as last answered. */
export const NETWORK_FOLLOW_FOR_MS = 5000;
/** What the service offers and where setup stands, re-read when the page shows again no more often than this. */
export const SESSION_REFRESH_MS = 60_000;
