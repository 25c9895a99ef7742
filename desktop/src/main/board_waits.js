// The board window is made while the service starts: its page loads, and waits
// for the hand-off before it reads the API base or the token.
window.__CORVELA_HANDOFF_PENDING__ = true;
