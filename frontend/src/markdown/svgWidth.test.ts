import { describe, expect, it } from 'vitest';
import { naturalWidthSvg } from './svgWidth';

describe('naturalWidthSvg', () => {
  it.each([
    ['max-width: 812.5px;', '812.5'],
    ['max-width:640px', '640'],
    ['max-width: 300px', '300'],
    ['max-width:1200px;', '1200'],
  ])('pins a fluid svg with style "%s" to its natural width', (style, width) => {
    const svg = `<svg id="m" width="100%" xmlns="http://www.w3.org/2000/svg" style="${style}" viewBox="0 0 1 1"><g style="max-width: 3px;" width="100%"/></svg>`;
    expect(naturalWidthSvg(svg)).toBe(
      `<svg id="m" width="${width}" xmlns="http://www.w3.org/2000/svg" style="max-width:none" viewBox="0 0 1 1"><g style="max-width: 3px;" width="100%"/></svg>`,
    );
  });

  it.each([
    ['a style with more than a max-width', '<svg width="100%" style="max-width: 500px; background-color: white;"><g/></svg>'],
    ['no width="100%"', '<svg width="500" style="max-width: 500px;"><g/></svg>'],
    ['a max-width that is not in pixels', '<svg width="100%" style="max-width: 40em;"><g/></svg>'],
    ['the fluid attributes only past the opening tag', '<svg id="x"><g width="100%" style="max-width: 5px;"/></svg>'],
    ['no tag at all', 'not an svg'],
  ])('leaves an svg with %s as it is', (_why, svg) => {
    expect(naturalWidthSvg(svg)).toBe(svg);
  });
});
