// A radio group drawn as tiles: a dot, the label (bold when picked) and a hint.
// Tiles answer click, Enter and Space; the picked one may open a panel under it.
import { useId, type KeyboardEvent, type ReactNode } from 'react';
import type { Tile } from './choices';

export interface ChoiceTilesProps {
  tiles: Tile[];
  /** The stored value; one the board does not list leaves every tile unpicked. */
  value: unknown;
  labelledBy: string;
  disabled: boolean;
  onPick: (tile: Tile) => void;
  /** What opens under the picked tile. */
  panel?: (tile: Tile) => ReactNode;
  compact?: boolean;
}

export function ChoiceTiles({ tiles, value, labelledBy, disabled, onPick, panel, compact }: ChoiceTilesProps) {
  return (
    <div role="radiogroup" aria-labelledby={labelledBy} className={compact ? 'corvela-tiles corvela-tiles-compact' : 'corvela-tiles'}>
      {tiles.map((tile) => {
        const picked = tile.value === value;
        return (
          <TileItem key={tile.value} tile={tile} picked={picked} disabled={disabled} onPick={onPick}>
            {picked && panel?.(tile)}
          </TileItem>
        );
      })}
    </div>
  );
}

interface TileItemProps {
  tile: Tile;
  picked: boolean;
  disabled: boolean;
  onPick: (tile: Tile) => void;
  children?: ReactNode;
}

function TileItem({ tile, picked, disabled, onPick, children }: TileItemProps) {
  const id = useId();
  const pick = () => {
    if (!disabled) onPick(tile);
  };
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key !== 'Enter' && event.key !== ' ') return;
    event.preventDefault();
    pick();
  };
  const classes = ['corvela-tile', picked && 'corvela-tile-picked', disabled && 'corvela-tile-disabled'].filter(Boolean);
  return (
    <>
      <div
        role="radio"
        aria-checked={picked}
        aria-disabled={disabled}
        aria-labelledby={`${id}-label`}
        aria-describedby={tile.hint ? `${id}-hint` : undefined}
        tabIndex={disabled ? -1 : 0}
        className={classes.join(' ')}
        data-value={tile.value}
        onClick={pick}
        onKeyDown={onKeyDown}
      >
        <span className="corvela-tile-dot" aria-hidden />
        <span className="corvela-tile-text">
          <span id={`${id}-label`} className="corvela-tile-label">
            {tile.label}
          </span>
          {tile.hint && (
            <span id={`${id}-hint`} className="corvela-tile-hint">
              {tile.hint}
            </span>
          )}
        </span>
      </div>
      {children}
    </>
  );
}
