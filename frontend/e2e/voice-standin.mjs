// What the voice browser tests run the board against: a small HTTP server that
// serves a build directory and answers the voice socket itself, recording each
// frame the board sends.
import { createHash } from 'node:crypto';
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import path from 'node:path';

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm', '.onnx': 'application/octet-stream' };
const GUID = '258EAFA5-E914-47DA-95CA-C5AB0DC85B11';

/** Client frames are masked and, from a browser, never fragmented for messages this small. */
function* readFrames(buffer) {
  let at = 0;
  while (at + 2 <= buffer.length) {
    const opcode = buffer[at] & 0x0f;
    let length = buffer[at + 1] & 0x7f;
    let offset = at + 2;
    if (length === 126) {
      if (offset + 2 > buffer.length) break;
      length = buffer.readUInt16BE(offset);
      offset += 2;
    } else if (length === 127) {
      if (offset + 8 > buffer.length) break;
      length = Number(buffer.readBigUInt64BE(offset));
      offset += 8;
    }
    if (offset + 4 + length > buffer.length) break;
    const mask = buffer.subarray(offset, offset + 4);
    const payload = Buffer.alloc(length);
    for (let i = 0; i < length; i += 1) payload[i] = buffer[offset + 4 + i] ^ mask[i % 4];
    at = offset + 4 + length;
    yield { opcode, payload, consumed: at };
  }
}

export async function startStandIn(root) {
  /** Everything the board sent on the socket, in order: { text } or { bytes }. */
  const frames = [];
  const offered = [];
  const server = createServer(async (request, response) => {
    const file = path.join(root, decodeURIComponent(new URL(request.url, 'http://x').pathname));
    if (!file.startsWith(root)) return response.writeHead(404).end();
    try {
      const body = await readFile(file);
      response.writeHead(200, { 'content-type': TYPES[path.extname(file)] ?? 'application/octet-stream' }).end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  server.on('upgrade', (request, socket) => {
    if (new URL(request.url, 'http://x').pathname !== '/api/voice/ws') return socket.destroy();
    const protocols = (request.headers['sec-websocket-protocol'] ?? '').split(',').map((p) => p.trim());
    offered.push(protocols);
    const accept = createHash('sha1').update(request.headers['sec-websocket-key'] + GUID).digest('base64');
    socket.write(
      'HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n' +
        `Sec-WebSocket-Accept: ${accept}\r\nSec-WebSocket-Protocol: corvela.v1\r\n\r\n`,
    );
    let pending = Buffer.alloc(0);
    socket.on('data', (chunk) => {
      pending = Buffer.concat([pending, chunk]);
      let used = 0;
      for (const frame of readFrames(pending)) {
        used = frame.consumed;
        if (frame.opcode === 1) frames.push({ text: JSON.parse(frame.payload.toString('utf8')) });
        else if (frame.opcode === 2) frames.push({ bytes: frame.payload.length });
        else if (frame.opcode === 8) socket.end();
      }
      pending = pending.subarray(used);
    });
    socket.on('error', () => {});
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return {
    baseUrl: `http://127.0.0.1:${port}`,
    frames,
    offered,
    stop: () => new Promise((resolve) => {
      server.closeAllConnections();
      server.close(resolve);
    }),
  };
}
