"""python -m fuzz [--seconds N] [--runs N] [TARGET ...]: fuzzes each target from its
seed corpus for N seconds, or until N inputs ran if that comes first, and prints,
per target, the executions, the lines of corvela code reached and the findings.
--replay runs only the seeds (and any files given), once each. The service's data
goes to a temporary directory."""

import argparse
import os
import random
import shutil
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def _environment() -> str:
    """A private data directory, set before any corvela module reads its configuration."""
    data = tempfile.mkdtemp(prefix="corvela-fuzz-")
    for name in [n for n in os.environ if n.startswith("CORVELA_")]:
        del os.environ[name]
    os.environ["CORVELA_DATA_DIR"] = data
    os.environ["CORVELA_PROCESS_LOG_DIR"] = os.path.join(data, "logs")
    return data


def _files(directory: str) -> list[bytes]:
    if not os.path.isdir(directory):
        return []
    out = []
    for name in sorted(os.listdir(directory)):
        with open(os.path.join(directory, name), "rb") as f:
            out.append(f.read())
    return out


def main() -> int:
    parser = argparse.ArgumentParser(prog="python -m fuzz", description=__doc__.split("\n\n")[0])
    parser.add_argument("targets", nargs="*", help="targets to run (default: all)")
    parser.add_argument("--seconds", type=float, default=60.0, help="budget per target")
    parser.add_argument("--runs", type=int, default=None, help="executions per target (default: no limit)")
    parser.add_argument("--seed", type=int, default=None, help="random seed, for a reproducible run")
    parser.add_argument("--work", default=None, help="directory for the grown corpora and the findings")
    parser.add_argument("--replay", nargs="*", default=None, metavar="FILE",
                        help="run the seed corpus (and these files) once instead of fuzzing")
    args = parser.parse_args()

    data = _environment()
    from fuzz import engine, servers, wire

    targets = {t.name: t for t in wire.TARGETS + servers.TARGETS}
    unknown = [name for name in args.targets if name not in targets]
    if unknown:
        parser.error(f"unknown targets {', '.join(unknown)}; there are {', '.join(targets)}")
    chosen = [targets[name] for name in args.targets or targets]
    seed = args.seed if args.seed is not None else random.SystemRandom().randrange(1 << 32)
    failed = False
    try:
        for target in chosen:
            seeds = _files(os.path.join(HERE, "corpus", target.name))
            if args.replay is not None:
                extra = []
                for path in args.replay:
                    with open(path, "rb") as f:
                        extra.append(f.read())
                findings = engine.replay(target, seeds + extra)
                print(f"fuzz {target.name}: replayed {len(seeds) + len(extra)} inputs, findings {len(findings)}")
            else:
                work = args.work and os.path.join(args.work, target.name)
                report = engine.fuzz(target, seeds + _files(work) if work else seeds, args.seconds,
                                     random.Random(seed), corpus_dir=work,
                                     findings_dir=args.work and os.path.join(args.work, "findings"),
                                     max_runs=args.runs)
                findings = report.findings
                print(f"fuzz {target.name}: {report.executions} executions in {report.seconds:.0f} s "
                      f"({report.executions / max(report.seconds, 1e-9):.0f}/s), {report.lines} lines reached, "
                      f"corpus {report.corpus}, findings {len(findings)} (seed {seed})", flush=True)
            for finding in findings:
                failed = True
                print(f"  {finding.kind}: {finding.summary}\n  input: {finding.data[:300]!r}\n"
                      + "".join("    " + line + "\n" for line in finding.detail.rstrip().splitlines()[-12:]),
                      flush=True)
    finally:
        shutil.rmtree(data, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
