import { useEffect, useId, useState } from 'react';
import { loadMermaid } from './mermaidLoader';
import { naturalWidthSvg } from './svgWidth';

type Drawing = { state: 'pending' } | { state: 'drawn'; svg: string } | { state: 'failed' };

export interface MermaidDiagramProps {
  source: string;
}

export function MermaidDiagram({ source }: MermaidDiagramProps) {
  const id = `mermaid-${useId().replace(/[^A-Za-z0-9]/g, '')}`;
  const [drawing, setDrawing] = useState<Drawing>({ state: 'pending' });

  useEffect(() => {
    let live = true;
    setDrawing({ state: 'pending' });
    loadMermaid()
      .then((mermaid) => mermaid.render(id, source))
      .then(
        ({ svg }) => {
          if (live) setDrawing({ state: 'drawn', svg: naturalWidthSvg(svg) });
        },
        () => {
          if (live) setDrawing({ state: 'failed' });
        },
      );
    return () => {
      live = false;
    };
  }, [id, source]);

  if (drawing.state === 'drawn') {
    // The SVG comes from the diagram library running at its strict security
    // level, which escapes labels and strips scripts and event handlers.
    return <div className="md-mermaid" dangerouslySetInnerHTML={{ __html: drawing.svg }} />;
  }
  return (
    <>
      {drawing.state === 'failed' && <div className="md-mermaid-error">This diagram could not be drawn.</div>}
      <pre className="md-mermaid-source">
        <code className="language-mermaid">{source}</code>
      </pre>
    </>
  );
}
