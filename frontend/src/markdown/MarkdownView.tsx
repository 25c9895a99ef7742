export interface MarkdownViewProps {
  text: string;
  variant?: 'md-compact' | 'md-doc';
  breaks?: boolean;
}

export function MarkdownView({ text }: MarkdownViewProps) {
  return <div className="md">{text}</div>;
}
