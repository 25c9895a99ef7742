"""The coding agents a ticket can be run by: which exist on this machine
(`catalog`), the user's own from the agents file (`agentsfile`), and how each
built-in one is started and read (`claude`, `codex`)."""
