// Where a pairing code sends the phone. The service may name the whole link;
// otherwise the link is built on the address that other devices reach.
import type { PairOffer } from '../api/client';

/** The address the link points at: the service's public one, else the API base, else this page's origin. */
export function pairingBase(offer: PairOffer, apiBase: string, origin: string): string {
  return (offer.public_url || apiBase || origin).replace(/\/+$/, '');
}

export function pairingLink(offer: PairOffer, apiBase: string, origin: string): string {
  if (offer.pair_url) return offer.pair_url;
  return `${pairingBase(offer, apiBase, origin)}/pair?code=${encodeURIComponent(offer.code)}`;
}
