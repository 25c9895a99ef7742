// Tells a board that waited for the hand-off that the values are there.
window.dispatchEvent(new Event("corvela:handoff"));
