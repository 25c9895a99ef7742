// Mermaid sizes its SVG to the width of its container (width="100%" with a
// max-width). Pinning the width to the natural size makes a wide diagram
// scroll sideways instead of shrinking until its text is unreadable.
const FLUID_STYLE = /\sstyle="max-width:\s?(\d+(?:\.\d+)?)px;?"/;

export function naturalWidthSvg(svg: string): string {
  const end = svg.indexOf('>');
  if (end < 0) return svg;
  const open = svg.slice(0, end);
  const style = FLUID_STYLE.exec(open);
  if (!style || !open.includes('width="100%"')) return svg;
  const fixed = open
    .replace('width="100%"', `width="${style[1]}"`)
    .replace(style[0], ' style="max-width:none"');
  return fixed + svg.slice(end);
}
