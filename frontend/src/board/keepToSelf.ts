const stop = (event: { stopPropagation(): void }) => event.stopPropagation();

/** Presses on a card's tag, link or menu neither open the ticket nor start a drag. */
export const keepToSelf = { onClick: stop, onPointerDown: stop, onTouchStart: stop };
