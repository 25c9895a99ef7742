// One voice choice: a card of tiles for one settings field, and under the
// picked tile its sub-setting and note.
import { useId } from 'react';
import { Card, Typography } from 'antd';
import type { Settings, SpeechEngines } from '../api/client';
import { asReported, confirmSub, type ChoiceGroup, type NoteContext, type Tile } from './choices';
import { ChoiceTiles } from './ChoiceTiles';
import type { Pick } from './useSettings';

const { Paragraph, Text } = Typography;

export interface ChoiceCardProps {
  group: ChoiceGroup;
  settings: Settings | null;
  disabled: boolean;
  onPick: Pick;
  noteContext: NoteContext;
  /** The speech programs the service reports; undefined when it does not. */
  speech?: SpeechEngines;
}

export function ChoiceCard({ group, settings, disabled, onPick, noteContext, speech }: ChoiceCardProps) {
  const titleId = useId();
  return (
    <Card
      className="corvela-choice-card"
      title={
        <span className="corvela-choice-title">
          <span id={titleId}>{group.title}</span>
          <Text type="secondary" className="corvela-choice-hint">
            {group.hint}
          </Text>
        </span>
      }
    >
      <ChoiceTiles
        tiles={group.tiles.map((tile) => asReported(tile, speech))}
        value={settings?.[group.field]}
        labelledBy={titleId}
        disabled={disabled}
        onPick={(tile) => onPick(group.field, tile.value, group.confirm(tile))}
        panel={(tile) =>
          (tile.sub || tile.note) && (
            <TilePanel tile={tile} settings={settings} disabled={disabled} onPick={onPick} noteContext={noteContext} />
          )
        }
      />
    </Card>
  );
}

interface TilePanelProps {
  tile: Tile;
  settings: Settings | null;
  disabled: boolean;
  onPick: Pick;
  noteContext: NoteContext;
}

function TilePanel({ tile, settings, disabled, onPick, noteContext }: TilePanelProps) {
  const labelId = useId();
  const { sub, note } = tile;
  return (
    <div className="corvela-tile-panel">
      {sub && (
        <>
          <div id={labelId} className="corvela-tile-panel-label">
            {sub.label}
          </div>
          <ChoiceTiles
            compact
            tiles={sub.tiles}
            value={settings?.[sub.field]}
            labelledBy={labelId}
            disabled={disabled}
            onPick={(subTile) => onPick(sub.field, subTile.value, confirmSub(sub, subTile))}
          />
          <Paragraph type="secondary" className="corvela-tile-panel-help">
            {sub.help}
          </Paragraph>
        </>
      )}
      {note && (
        <Paragraph type="secondary" className="corvela-tile-panel-note">
          {note(noteContext)}
        </Paragraph>
      )}
    </div>
  );
}
