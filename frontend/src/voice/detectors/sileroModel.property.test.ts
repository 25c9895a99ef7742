// @vitest-environment node
import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import { parseSileroModel } from './sileroModel';
import { SILERO_TENSORS } from './sileroNet';
import { holds, PROPERTY_TIMEOUT } from '../../shared/testing/property';

// What the reader may say about a file it cannot use; anything else (a RangeError,
// a TypeError from reading past the end) is a fault.
const LISTED = [
  /^silero: the model is truncated$/,
  /^silero: unsupported protobuf wire type \d+$/,
  /^silero: no graph in the model$/,
  /^silero: no 16 kHz branch in the model$/,
  /^silero: \S+ is not in the model$/,
  /^silero: \S+ is [0-9x]*, expected [0-9x]+$/,
];

function readsOrRefuses(bytes: Uint8Array): void {
  let weights;
  try {
    weights = parseSileroModel(bytes);
  } catch (error) {
    expect(error).toBeInstanceOf(Error);
    const message = (error as Error).message;
    expect(LISTED.some((pattern) => pattern.test(message)), message).toBe(true);
    return;
  }
  for (const [name, dims] of SILERO_TENSORS) expect(weights[name]).toHaveLength(dims.reduce((a, b) => a * b, 1));
}

// ---- protocol-buffer pieces shaped like the model, so the reader gets deep ----

const concat = (...parts: Uint8Array[]) => {
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
};
const varint = (value: number) => {
  const out: number[] = [];
  while (value >= 128) {
    out.push((value % 128) | 128);
    value = Math.floor(value / 128);
  }
  out.push(value);
  return Uint8Array.from(out);
};
const key = (field: number, wire: number) => varint(field * 8 + wire);
const lengthDelimited = (field: number, body: Uint8Array) => concat(key(field, 2), varint(body.length), body);
const varintField = (field: number, value: number) => concat(key(field, 0), varint(value));
const utf8 = (text: string) => new TextEncoder().encode(text);

const names = fc.oneof(fc.constantFrom(...SILERO_TENSORS.map(([name]) => name)), fc.string({ maxLength: 8 }));
const smallDims = fc.array(fc.integer({ min: 0, max: 600 }), { maxLength: 4 });
/** Fields the reader skips: other numbers, fixed widths, the wire types it refuses. */
const junk = fc.oneof(
  fc.tuple(fc.integer({ min: 10, max: 40 }), fc.nat()).map(([f, v]) => varintField(f, v)),
  fc.tuple(fc.integer({ min: 1, max: 40 }), fc.uint8Array({ minLength: 4, maxLength: 4 })).map(([f, b]) => concat(key(f, 5), b)),
  fc.tuple(fc.integer({ min: 1, max: 40 }), fc.uint8Array({ minLength: 8, maxLength: 8 })).map(([f, b]) => concat(key(f, 1), b)),
  fc.tuple(fc.integer({ min: 1, max: 40 }), fc.constantFrom(3, 4, 6, 7)).map(([f, w]) => key(f, w)),
);
const withJunk = (parts: fc.Arbitrary<Uint8Array[]>) =>
  fc.tuple(parts, fc.array(junk, { maxLength: 2 })).map(([p, j]) => concat(...p, ...j));

const tensor = withJunk(
  fc
    .record({
      dims: smallDims,
      dataType: fc.constantFrom(1, 1, 1, 7),
      name: names,
      raw: fc.uint8Array({ maxLength: 64 }),
    })
    .map(({ dims, dataType, name, raw }) => [
      ...dims.map((d) => varintField(1, d)),
      varintField(2, dataType),
      lengthDelimited(8, utf8(name)),
      lengthDelimited(9, raw),
    ]),
);

const { graph } = fc.letrec<{ graph: Uint8Array; node: Uint8Array; attribute: Uint8Array }>((tie) => ({
  attribute: withJunk(
    fc
      .tuple(
        fc.constantFrom('value', 'then_branch', 'else_branch', ''),
        fc.oneof({ depthSize: 'small', withCrossShrink: true }, tensor.map((t) => lengthDelimited(5, t)), tie('graph').map((g) => lengthDelimited(6, g))),
      )
      .map(([name, body]) => [lengthDelimited(1, utf8(name)), body]),
  ),
  node: fc.array(tie('attribute'), { maxLength: 3 }).map((attributes) => concat(...attributes.map((a) => lengthDelimited(5, a)))),
  graph: fc.array(tie('node'), { maxLength: 4 }).map((nodes) => concat(...nodes.map((n) => lengthDelimited(1, n)))),
}));

const model = withJunk(graph.map((g) => [varintField(1, 8), lengthDelimited(7, g)]));

/** A model damaged as files get damaged: cut short, or a few bytes overwritten. */
const damaged = fc
  .tuple(model, fc.nat(), fc.array(fc.tuple(fc.nat(), fc.integer({ min: 0, max: 255 })), { maxLength: 3 }))
  .map(([bytes, cut, writes]) => {
    const out = bytes.slice(0, bytes.length === 0 ? 0 : cut % (bytes.length + 1));
    for (const [at, value] of writes) if (out.length) out[at % out.length] = value;
    return out;
  });

describe('the silero model reader on any bytes', () => {
  it(
    'reads the weights or fails with one of its own errors, for bytes of any kind',
    () => {
      holds('silero-any-bytes', fc.property(fc.uint8Array({ maxLength: 512 }), readsOrRefuses), 300);
    },
    PROPERTY_TIMEOUT,
  );

  it(
    'does the same for models of the right shape, whole or damaged',
    () => {
      holds('silero-shaped', fc.property(fc.oneof(model, damaged), readsOrRefuses), 300);
    },
    PROPERTY_TIMEOUT,
  );
});
