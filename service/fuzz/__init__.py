"""A coverage-guided mutation fuzzer for the service's readers of outside bytes,
kept out of the wheel: line coverage of the corvela package through
sys.monitoring, byte mutations of a seed corpus, and a time limit per input.
`python -m fuzz --help` runs it; the targets are in fuzz.targets."""
