// The API base the desktop shell hands to the board: the service on the
// loopback address and its default port.
export const SHELL_API_HOST = '127.0.0.1:8710';
export const SHELL_API_BASE = `http://${SHELL_API_HOST}`;
