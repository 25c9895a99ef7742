import { act, render, screen } from '@testing-library/react';
import { theme } from 'antd';
import { describe, expect, it } from 'vitest';
import { AppFrame } from '../app/AppFrame';
import { onDemand } from './onDemand';
import { FRAME_TEXT } from './theme';

describe("the app's theme", () => {
  it("gives the frame the dark theme's base text", () => {
    const token = theme.getDesignToken({ algorithm: theme.darkAlgorithm });
    expect(FRAME_TEXT).toEqual({
      color: token.colorText,
      fontSize: token.fontSize,
      lineHeight: token.lineHeight,
      // The library breaks its font list over lines.
      fontFamily: token.fontFamily.replace(/\s+/g, ' ').trim(),
    });
  });

  it('wraps a part loaded on demand in the dark theme, and the frame takes its hash class', async () => {
    function Part() {
      const { token, hashId } = theme.useToken();
      return <p data-hash={hashId}>background {token.colorBgContainer}</p>;
    }
    const part = onDemand(() => Promise.resolve(Part));
    const { container } = render(
      <AppFrame>
        <part.Component />
      </AppFrame>,
    );
    const root = container.querySelector('.corvela-root')!;
    // Before any part of the library is there, the frame carries no class of it.
    expect(root.className).toBe('corvela-root');
    await act(async () => {});
    const shown = await screen.findByText(/^background/);
    expect(shown.textContent).toBe(`background ${theme.getDesignToken({ algorithm: theme.darkAlgorithm }).colorBgContainer}`);
    expect(shown.dataset.hash).toMatch(/^css-/);
    expect(root.classList).toContain(shown.dataset.hash);
  });
});
