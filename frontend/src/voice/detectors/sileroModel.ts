// Loading the silero weights: the browser's cache first, else the shipped file
// checked against its digest, then the tensors read straight out of the model's
// protocol-buffer encoding (the board carries no model runtime).
import { SILERO_TENSORS, type SileroWeights } from './sileroNet';
import { SILERO_MODEL_FILE, SILERO_MODEL_SHA256 } from './sileroModelFile';

export const SILERO_CACHE = 'corvela-silero-v1';

// ---- protocol-buffer reading ------------------------------------------------

interface Field {
  number: number;
  wire: number;
  /** The varint's value (wire type 0). */
  value: number;
  /** The bytes of a length-delimited field (wire type 2). */
  start: number;
  end: number;
}

function truncated(): never {
  throw new Error('silero: the model is truncated');
}

/** A 64-bit value takes at most ten groups of 7 bits. */
const VARINT_MAX_BYTES = 10;

/**
 * Little-endian groups of 7 bits; values beyond 32 bits stay exact up to 2^53.
 * One that runs on past ten bytes is damage, read as a cut file is: summed on,
 * it would reach a NaN that every bounds check lets through.
 */
function readVarint(bytes: Uint8Array, at: number, end: number): [number, number] {
  let value = 0;
  let scale = 1;
  for (let read = 0; ; read += 1) {
    if (at >= end || read === VARINT_MAX_BYTES) truncated();
    const byte = bytes[at++];
    value += (byte & 0x7f) * scale;
    if (byte < 0x80) return [value, at];
    scale *= 128;
  }
}

function* fields(bytes: Uint8Array, start: number, end: number): Generator<Field> {
  let at = start;
  while (at < end) {
    let key: number;
    [key, at] = readVarint(bytes, at, end);
    const number = Math.floor(key / 8);
    const wire = key % 8;
    const field: Field = { number, wire, value: 0, start: 0, end: 0 };
    if (wire === 0) {
      [field.value, at] = readVarint(bytes, at, end);
    } else if (wire === 2) {
      let length: number;
      [length, at] = readVarint(bytes, at, end);
      if (at + length > end) truncated();
      field.start = at;
      field.end = at + length;
      at += length;
    } else if (wire === 5 || wire === 1) {
      at += wire === 5 ? 4 : 8;
      if (at > end) truncated();
    } else {
      throw new Error(`silero: unsupported protobuf wire type ${wire}`);
    }
    yield field;
  }
}

const text = (bytes: Uint8Array, f: Field) => new TextDecoder().decode(bytes.subarray(f.start, f.end));

interface Tensor {
  dims: number[];
  values: Float32Array;
}

function readTensor(bytes: Uint8Array, start: number, end: number): [string, Tensor] | null {
  const dims: number[] = [];
  let name: string | null = null;
  let raw: Field | null = null;
  let dataType = 0;
  for (const f of fields(bytes, start, end)) {
    if (f.number === 1 && f.wire === 0) dims.push(f.value);
    else if (f.number === 2 && f.wire === 0) dataType = f.value;
    else if (f.number === 8 && f.wire === 2) name = text(bytes, f);
    else if (f.number === 9 && f.wire === 2) raw = f;
  }
  // Raw data that is not whole floats makes no float tensor, as another data type makes none.
  if (name === null || raw === null || dataType !== 1 || (raw.end - raw.start) % 4 !== 0) return null;
  // A copy: the file's buffer may not be aligned for floats, and is let go afterwards.
  const values = new Float32Array(bytes.slice(raw.start, raw.end).buffer);
  return [name, { dims, values }];
}

/** The subgraphs of attributes named `then_branch` among a graph's nodes; the last one wins. */
function thenBranch(bytes: Uint8Array, graph: Field): Field | null {
  let branch: Field | null = null;
  for (const node of fields(bytes, graph.start, graph.end)) {
    if (node.number !== 1 || node.wire !== 2) continue;
    for (const attribute of fields(bytes, node.start, node.end)) {
      if (attribute.number !== 5 || attribute.wire !== 2) continue;
      let name = '';
      let subgraph: Field | null = null;
      for (const f of fields(bytes, attribute.start, attribute.end)) {
        if (f.number === 1 && f.wire === 2) name = text(bytes, f);
        else if (f.number === 6 && f.wire === 2) subgraph = f;
      }
      if (name === 'then_branch' && subgraph) branch = subgraph;
    }
  }
  return branch;
}

/** The float tensors held by the attributes of a graph's nodes; the first of a name wins. */
function branchTensors(bytes: Uint8Array, graph: Field): Map<string, Tensor> {
  const found = new Map<string, Tensor>();
  for (const node of fields(bytes, graph.start, graph.end)) {
    if (node.number !== 1 || node.wire !== 2) continue;
    for (const attribute of fields(bytes, node.start, node.end)) {
      if (attribute.number !== 5 || attribute.wire !== 2) continue;
      for (const f of fields(bytes, attribute.start, attribute.end)) {
        if (f.number !== 5 || f.wire !== 2) continue;
        const entry = readTensor(bytes, f.start, f.end);
        if (entry && !found.has(entry[0])) found.set(entry[0], entry[1]);
      }
    }
  }
  return found;
}

/** The network's weights out of the model file's bytes. */
export function parseSileroModel(buffer: ArrayBuffer | Uint8Array): SileroWeights {
  // A plain view, so that slicing copies even when given Node's Buffer (whose slice does not).
  const bytes = buffer instanceof Uint8Array ? new Uint8Array(buffer.buffer, buffer.byteOffset, buffer.byteLength) : new Uint8Array(buffer);
  let graph: Field | null = null;
  for (const f of fields(bytes, 0, bytes.length)) if (f.number === 7 && f.wire === 2) graph = f;
  if (!graph) throw new Error('silero: no graph in the model');
  const branch = thenBranch(bytes, graph);
  if (!branch) throw new Error('silero: no 16 kHz branch in the model');
  const found = branchTensors(bytes, branch);
  const weights: SileroWeights = {};
  for (const [name, wanted] of SILERO_TENSORS) {
    const tensor = found.get(name);
    if (!tensor) throw new Error(`silero: ${name} is not in the model`);
    const size = wanted.reduce((a, b) => a * b, 1);
    if (tensor.dims.join('x') !== wanted.join('x') || tensor.values.length !== size) {
      throw new Error(`silero: ${name} is ${tensor.dims.join('x')}, expected ${wanted.join('x')}`);
    }
    weights[name] = tensor.values;
  }
  return weights;
}

// ---- loading ----------------------------------------------------------------

export interface ModelSource {
  url: string;
  sha256: string;
  /** The browser's cache storage, when it has one. */
  caches?: CacheStorage;
  fetch: typeof fetch;
  /** SHA-256 of the bytes as lowercase hex, when the browser can compute digests. */
  digest?: (bytes: ArrayBuffer) => Promise<string>;
}

async function openCache(caches: CacheStorage | undefined): Promise<Cache | null> {
  if (!caches) return null;
  try {
    return await caches.open(SILERO_CACHE);
  } catch {
    return null;
  }
}

async function cachedCopy(cache: Cache | null, url: string): Promise<ArrayBuffer | null> {
  if (!cache) return null;
  try {
    const hit = await cache.match(url);
    return hit ? await hit.arrayBuffer() : null;
  } catch {
    return null;
  }
}

export async function fetchSileroWeights(source: ModelSource): Promise<SileroWeights> {
  const cache = await openCache(source.caches);
  const cached = await cachedCopy(cache, source.url);
  if (cached) {
    try {
      return parseSileroModel(cached);
    } catch (error) {
      // A damaged copy would fail every later load: drop it so the next one fetches afresh.
      await cache!.delete(source.url).catch(() => false);
      throw error;
    }
  }
  const response = await source.fetch(source.url);
  if (!response.ok) throw new Error(`silero: ${source.url} answered ${response.status}`);
  const bytes = await response.arrayBuffer();
  if (source.digest) {
    const digest = await source.digest(bytes);
    if (digest !== source.sha256) throw new Error(`silero: ${source.url} answered sha256 ${digest}`);
  }
  const weights = parseSileroModel(bytes);
  if (cache) {
    try {
      await cache.put(source.url, new Response(bytes));
    } catch {
      // Storing is a convenience: some origins (the desktop's own scheme) have no cache.
    }
  }
  return weights;
}

async function sha256Hex(bytes: ArrayBuffer): Promise<string> {
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
  return Array.from(digest, (b) => b.toString(16).padStart(2, '0')).join('');
}

function browserSource(): ModelSource {
  return {
    url: import.meta.env.BASE_URL + SILERO_MODEL_FILE,
    sha256: SILERO_MODEL_SHA256,
    caches: typeof caches === 'undefined' ? undefined : caches,
    fetch: (input, init) => fetch(input, init),
    digest: typeof crypto !== 'undefined' && crypto.subtle ? sha256Hex : undefined,
  };
}

let shared: Promise<SileroWeights> | null = null;

/** The page's one load of the weights; a failed load is forgotten so the next caller retries. */
export function loadSileroWeights(): Promise<SileroWeights> {
  if (!shared) {
    const load = fetchSileroWeights(browserSource());
    shared = load;
    load.catch(() => {
      if (shared === load) shared = null;
    });
  }
  return shared;
}
