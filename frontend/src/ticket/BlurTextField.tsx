import { useState } from 'react';
import { Input } from 'antd';

export interface BlurTextFieldProps {
  /** The value when the ticket was shown; later polls do not overwrite what is typed. */
  initial: string;
  current: string;
  onSave: (value: string) => void;
  placeholder?: string;
}

export function BlurTextField({ initial, current, onSave, placeholder }: BlurTextFieldProps) {
  const [text, setText] = useState(initial);
  return (
    <Input
      value={text}
      placeholder={placeholder}
      onChange={(event) => setText(event.target.value)}
      onBlur={() => {
        if (text !== current) onSave(text);
      }}
    />
  );
}
