// @vitest-environment node
import { afterEach, describe, expect, it, vi } from 'vitest';
import { fetchSileroWeights, loadSileroWeights, parseSileroModel, SILERO_CACHE, type ModelSource } from './sileroModel';
import { SILERO_TENSORS } from './sileroNet';
import { modelBytes } from './testdata/fixtures';

// ---- a minimal protocol-buffer writer for hand-made models -----------------

type Part = Uint8Array | number[];
function concat(...parts: Part[]): Uint8Array {
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}
function varint(value: number): number[] {
  const out: number[] = [];
  while (value >= 128) {
    out.push((value % 128) | 128);
    value = Math.floor(value / 128);
  }
  out.push(value);
  return out;
}
const key = (field: number, wire: number) => varint(field * 8 + wire);
const bytesField = (field: number, body: Part) => concat(key(field, 2), varint(body.length), body);
const stringField = (field: number, text: string) => bytesField(field, new TextEncoder().encode(text));
const varintField = (field: number, value: number) => concat(key(field, 0), varint(value));

function tensor(name: string, dims: readonly number[], { dataType = 1, fill = 0.5 } = {}) {
  const values = new Float32Array(dims.reduce((a, b) => a * b, 1)).fill(fill);
  return concat(...dims.map((d) => varintField(1, d)), varintField(2, dataType), stringField(8, name), bytesField(9, new Uint8Array(values.buffer)));
}
/** A node whose one attribute holds a tensor, as Constant nodes do. */
const constant = (t: Uint8Array) => bytesField(1, bytesField(5, concat(stringField(1, 'value'), bytesField(5, t))));
const branchNode = (graph: Uint8Array) => bytesField(1, bytesField(5, concat(stringField(1, 'then_branch'), bytesField(6, graph))));
const model = (graph: Uint8Array) => concat(varintField(1, 8), bytesField(7, graph));
const allTensors = (replace: Record<string, Uint8Array> = {}) =>
  concat(...SILERO_TENSORS.map(([name, dims]) => constant(replace[name] ?? tensor(name, dims))));

describe('parseSileroModel', () => {
  it('reads the 15 tensors of the shipped model', () => {
    const weights = parseSileroModel(modelBytes());
    expect(Object.keys(weights).sort()).toEqual(SILERO_TENSORS.map(([n]) => n).sort());
    expect(weights['stft.forward_basis_buffer']).toHaveLength(258 * 256);
    expect(weights['decoder.rnn.weight_ih']).toHaveLength(512 * 128);
  });

  it('copies each tensor out of a Buffer as well', () => {
    const weights = parseSileroModel(Buffer.from(modelBytes()));
    expect(weights['decoder.decoder.2.bias']).toHaveLength(1);
    expect(weights['decoder.decoder.2.bias'].buffer.byteLength).toBe(4);
  });

  it('takes the last 16 kHz branch and the first tensor of a name', () => {
    const decoy = branchNode(allTensors({ 'decoder.decoder.2.bias': tensor('decoder.decoder.2.bias', [1], { fill: 7 }) }));
    const first = constant(tensor('decoder.decoder.2.bias', [1], { fill: 2 }));
    const real = branchNode(concat(first, allTensors()));
    const weights = parseSileroModel(model(concat(decoy, real)));
    expect(weights['decoder.decoder.2.bias'][0]).toBe(2);
  });

  it('reads varints beyond 32 bits and skips fixed-width fields', () => {
    const padding = concat(varintField(3, 2 ** 40 + 5), key(4, 5), [1, 2, 3, 4], key(5, 1), [1, 2, 3, 4, 5, 6, 7, 8]);
    expect(() => parseSileroModel(concat(padding, model(branchNode(allTensors()))))).not.toThrow();
  });

  const shipped = modelBytes();
  const replaced = (from: string, to: string) => {
    const copy = shipped.slice();
    const needle = new TextEncoder().encode(from);
    const other = new TextEncoder().encode(to);
    outer: for (let i = 0; i + needle.length <= copy.length; i += 1) {
      for (let j = 0; j < needle.length; j += 1) if (copy[i + j] !== needle[j]) continue outer;
      copy.set(other, i);
    }
    return copy;
  };

  it.each([
    ['the shipped model cut short', shipped.slice(0, shipped.length - 1000), 'silero: the model is truncated'],
    ['the shipped model cut in a varint', concat(varintField(1, 8), [0x80]), 'silero: the model is truncated'],
    // Summed, these bytes reach 0 * Infinity: a NaN length that skipped the rest of the file.
    [
      'a length that runs on past 64 bits',
      concat(key(6, 2), new Array<number>(200).fill(0x80), [0], model(branchNode(allTensors()))),
      'silero: the model is truncated',
    ],
    ['a value one byte past 64 bits', concat(key(3, 0), new Array<number>(10).fill(0xff), [1]), 'silero: the model is truncated'],
    ['a wire type the reader does not know', concat(key(2, 3), [0]), 'silero: unsupported protobuf wire type 3'],
    ['a model without a graph', varintField(1, 8), 'silero: no graph in the model'],
    ['a model whose branch attribute is renamed', replaced('then_branch', 'thex_branch'), 'silero: no 16 kHz branch in the model'],
    ['a model with a tensor renamed', replaced('decoder.rnn.bias_hh', 'decoder.rnn.bias_hX'), 'silero: decoder.rnn.bias_hh is not in the model'],
    [
      'a tensor that is not float',
      model(branchNode(allTensors({ 'encoder.2.reparam_conv.bias': tensor('encoder.2.reparam_conv.bias', [64], { dataType: 7 }) }))),
      'silero: encoder.2.reparam_conv.bias is not in the model',
    ],
    [
      'a tensor whose data is not whole floats',
      model(
        branchNode(
          allTensors({
            'decoder.decoder.2.bias': concat(varintField(1, 1), varintField(2, 1), stringField(8, 'decoder.decoder.2.bias'), bytesField(9, [0, 0, 128, 63, 0])),
          }),
        ),
      ),
      'silero: decoder.decoder.2.bias is not in the model',
    ],
    [
      'a tensor of the wrong shape',
      model(branchNode(allTensors({ 'encoder.1.reparam_conv.weight': tensor('encoder.1.reparam_conv.weight', [64, 128, 1]) }))),
      'silero: encoder.1.reparam_conv.weight is 64x128x1, expected 64x128x3',
    ],
  ])('fails on %s', (_name, bytes, message) => {
    expect(() => parseSileroModel(bytes)).toThrow(message);
  });
});

/** A cache storage holding at most one cache, with its calls recorded. */
function fakeCaches(initial?: Uint8Array) {
  const store = new Map<string, Uint8Array>();
  const calls: string[] = [];
  const cache = {
    match: async (url: string) => {
      calls.push(`match ${url}`);
      const hit = store.get(url);
      return hit ? new Response(hit.slice()) : undefined;
    },
    put: vi.fn(async (url: string, response: Response) => {
      store.set(url, new Uint8Array(await response.arrayBuffer()));
    }),
    delete: vi.fn(async (url: string) => store.delete(url)),
  };
  const caches = {
    open: async (name: string) => {
      calls.push(`open ${name}`);
      return cache;
    },
  };
  return { caches: caches as unknown as CacheStorage, cache, store, calls, seed: (url: string) => initial && store.set(url, initial) };
}

const URL_ = '/models/silero.onnx';
const GOOD = 'a'.repeat(64);

function source(over: Partial<ModelSource> = {}): ModelSource & { fetch: ReturnType<typeof vi.fn>; digest: ReturnType<typeof vi.fn> } {
  return {
    url: URL_,
    sha256: GOOD,
    fetch: vi.fn(async () => new Response(shippedModel.slice())),
    digest: vi.fn(async () => GOOD),
    ...over,
  } as never;
}
const shippedModel = modelBytes();

describe('fetchSileroWeights', () => {
  it('uses a cached copy as it is, without fetching or checking its digest', async () => {
    const c = fakeCaches(shippedModel);
    c.seed(URL_);
    const s = source({ caches: c.caches });
    const weights = await fetchSileroWeights(s);
    expect(weights['decoder.decoder.2.bias']).toHaveLength(1);
    expect(s.fetch).not.toHaveBeenCalled();
    expect(s.digest).not.toHaveBeenCalled();
    expect(c.calls).toEqual([`open ${SILERO_CACHE}`, `match ${URL_}`]);
  });

  it('fetches, checks and stores a copy the cache lacks', async () => {
    const c = fakeCaches();
    const s = source({ caches: c.caches });
    await fetchSileroWeights(s);
    expect(s.fetch).toHaveBeenCalledWith(URL_);
    expect(s.digest).toHaveBeenCalledTimes(1);
    expect(Buffer.from(c.store.get(URL_)!).equals(Buffer.from(shippedModel))).toBe(true);
  });

  it('refuses and does not store a file with another digest', async () => {
    const c = fakeCaches();
    const s = source({ caches: c.caches, digest: vi.fn(async () => 'b'.repeat(64)) });
    await expect(fetchSileroWeights(s)).rejects.toThrow(`silero: ${URL_} answered sha256 ${'b'.repeat(64)}`);
    expect(c.cache.put).not.toHaveBeenCalled();
  });

  it('names the status of a failed fetch', async () => {
    const s = source({ fetch: vi.fn(async () => new Response('gone', { status: 404 })) });
    await expect(fetchSileroWeights(s)).rejects.toThrow(`silero: ${URL_} answered 404`);
  });

  it('loads without a cache, without digests, and when storing fails', async () => {
    await expect(fetchSileroWeights(source({ digest: undefined }))).resolves.toBeTruthy();
    const c = fakeCaches();
    c.cache.put.mockRejectedValueOnce(new TypeError("Request scheme 'corvela' is unsupported"));
    await expect(fetchSileroWeights(source({ caches: c.caches }))).resolves.toBeTruthy();
    const broken = { open: async () => Promise.reject(new Error('no cache here')) } as unknown as CacheStorage;
    await expect(fetchSileroWeights(source({ caches: broken }))).resolves.toBeTruthy();
  });

  it('drops a damaged cached copy so that the next load fetches afresh', async () => {
    const c = fakeCaches(shippedModel.slice(0, 5000));
    c.seed(URL_);
    const s = source({ caches: c.caches });
    await expect(fetchSileroWeights(s)).rejects.toThrow('silero: the model is truncated');
    expect(c.cache.delete).toHaveBeenCalledWith(URL_);
    await expect(fetchSileroWeights(s)).resolves.toBeTruthy();
    expect(s.fetch).toHaveBeenCalledTimes(1);
  });
});

describe('loadSileroWeights', () => {
  afterEach(() => vi.unstubAllGlobals());

  it('shares one load per page and forgets a failed one', async () => {
    const fetchMock = vi.fn(async () => new Response('', { status: 503 }));
    vi.stubGlobal('fetch', fetchMock);
    const [a, b] = [loadSileroWeights(), loadSileroWeights()];
    expect(a).toBe(b);
    await expect(a).rejects.toThrow(/silero: \/models\/silero_vad_v5\.1\.2\.onnx answered 503/);
    fetchMock.mockImplementation(async () => new Response(shippedModel.slice()));
    const weights = await loadSileroWeights();
    expect(await loadSileroWeights()).toBe(weights);
    expect(fetchMock).toHaveBeenCalledTimes(2);
  });
});
