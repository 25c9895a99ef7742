import { fireEvent, screen, waitFor } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { renderInApp } from './testing/render';
import { HoverHint } from './HoverHint';

describe('a hint shown on hover', () => {
  it('mounts no tooltip until the pointer arrives, then shows its text on the first hover', async () => {
    renderInApp(
      <HoverHint title="Can't be queued until #4 is in review, done or cancelled">
        <span>blocked by #4</span>
      </HoverHint>,
    );
    expect(document.querySelector('.ant-tooltip')).toBeNull();
    fireEvent.mouseEnter(screen.getByText('blocked by #4'));
    await waitFor(() =>
      expect(document.querySelector('.ant-tooltip-inner')?.textContent).toBe(
        "Can't be queued until #4 is in review, done or cancelled",
      ),
    );
    // The element itself stays what it was.
    expect(screen.getByText('blocked by #4').tagName).toBe('SPAN');
  });
});
