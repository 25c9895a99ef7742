// Property tests: a modest number of runs in the ordinary suite; `make fuzz`
// sets FUZZ_RUNS and FUZZ_SECONDS for long runs, and each property then prints
// how many inputs it tried, for the fuzz summary.
import fc from 'fast-check';

const fuzzRuns = Number(process.env.FUZZ_RUNS ?? '');
const fuzzSeconds = Number(process.env.FUZZ_SECONDS ?? '');
const fuzzing = fuzzRuns > 0;

/** Time a test needs: the ordinary limit, or the fuzz budget and some. */
export const PROPERTY_TIMEOUT = fuzzing && fuzzSeconds > 0 ? (fuzzSeconds + 60) * 1000 : 60_000;

/** Checks a property, failing with fast-check's report (the shrunk counterexample and its seed). */
export function holds<Ts>(name: string, property: fc.IProperty<Ts>, runs = 100): void {
  const details = fc.check(property, {
    numRuns: fuzzing ? fuzzRuns : runs,
    ...(fuzzing && fuzzSeconds > 0 ? { interruptAfterTimeLimit: fuzzSeconds * 1000, markInterruptAsFailure: false } : {}),
  });
  if (fuzzing) console.log(`fuzz board/${name}: ${details.numRuns} executions, findings ${details.failed ? 1 : 0}`);
  if (details.failed) throw new Error(fc.defaultReportMessage(details) ?? `${name} failed`);
}
