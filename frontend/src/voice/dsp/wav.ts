// 16-bit PCM: the sample conversion used wherever float audio becomes integers,
// and the WAV packaging of recorded chunks.

/** Clamps to [-1, 1], scales negatives by 32768 and the rest by 32767, truncates toward zero. */
export function toInt16(sample: number): number {
  const clamped = sample < -1 ? -1 : sample > 1 ? 1 : sample;
  return clamped < 0 ? (clamped * 32768) | 0 : (clamped * 32767) | 0;
}

/** A mono 16-bit WAV file of the chunks in order. */
export function encodeWav(chunks: readonly ArrayBuffer[], sampleRate: number): ArrayBuffer {
  const dataLength = chunks.reduce((sum, chunk) => sum + chunk.byteLength, 0);
  const file = new ArrayBuffer(44 + dataLength);
  const view = new DataView(file);
  const ascii = (at: number, text: string) => {
    for (let i = 0; i < text.length; i += 1) view.setUint8(at + i, text.charCodeAt(i));
  };
  ascii(0, 'RIFF');
  view.setUint32(4, 36 + dataLength, true);
  ascii(8, 'WAVE');
  ascii(12, 'fmt ');
  view.setUint32(16, 16, true);
  view.setUint16(20, 1, true);
  view.setUint16(22, 1, true);
  view.setUint32(24, sampleRate, true);
  view.setUint32(28, sampleRate * 2, true);
  view.setUint16(32, 2, true);
  view.setUint16(34, 16, true);
  ascii(36, 'data');
  view.setUint32(40, dataLength, true);
  const bytes = new Uint8Array(file);
  let at = 44;
  for (const chunk of chunks) {
    bytes.set(new Uint8Array(chunk), at);
    at += chunk.byteLength;
  }
  return file;
}

/** Seconds of audio in 16-bit chunks at a rate; 0 when the rate is 0. */
export function recordedSeconds(chunks: readonly ArrayBuffer[], sampleRate: number): number {
  if (!sampleRate) return 0;
  return chunks.reduce((sum, chunk) => sum + chunk.byteLength, 0) / 2 / sampleRate;
}
