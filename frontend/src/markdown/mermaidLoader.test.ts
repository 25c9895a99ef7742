import { describe, expect, it, vi } from 'vitest';

const initialize = vi.hoisted(() =>
  vi.fn().mockImplementationOnce(() => {
    throw new Error('library failed to start');
  }),
);
vi.mock('mermaid', () => ({ default: { initialize, render: vi.fn() } }));

import { loadMermaid } from './mermaidLoader';

describe('loadMermaid', () => {
  it('tries again after a failed load, then keeps the library it got', async () => {
    await expect(loadMermaid()).rejects.toThrow('library failed to start');
    const first = await loadMermaid();
    const second = await loadMermaid();
    expect(second).toBe(first);
    expect(initialize).toHaveBeenCalledTimes(2);
    expect(initialize).toHaveBeenLastCalledWith({
      startOnLoad: false,
      theme: 'dark',
      themeVariables: { edgeLabelBackground: '#1f1f1f' },
      securityLevel: 'strict',
      suppressErrorRendering: true,
    });
  });
});
