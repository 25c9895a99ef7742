// The diagram library is large (its parsers, cytoscape, KaTeX), so it is a
// separate chunk fetched when the first diagram appears and kept afterwards.
// A failed load is forgotten so that the next diagram tries again.
import type { Mermaid } from 'mermaid';

let loading: Promise<Mermaid> | null = null;

async function load(): Promise<Mermaid> {
  const mermaid = (await import('mermaid')).default;
  mermaid.initialize({
    startOnLoad: false,
    theme: 'dark',
    themeVariables: { edgeLabelBackground: '#1f1f1f' },
    securityLevel: 'strict',
    suppressErrorRendering: true,
  });
  return mermaid;
}

export function loadMermaid(): Promise<Mermaid> {
  if (!loading) {
    loading = load().catch((error: unknown) => {
      loading = null;
      throw error;
    });
  }
  return loading;
}
