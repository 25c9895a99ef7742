// A link within the board: a real address, so it reads and copies as a link,
// followed through the board's own navigation instead of loading the page again.
import type { ReactNode } from 'react';

export interface InAppLinkProps {
  href: string;
  onOpen: () => void;
  children: ReactNode;
}

export function InAppLink({ href, onOpen, children }: InAppLinkProps) {
  return (
    <a
      href={href}
      onClick={(event) => {
        event.preventDefault();
        onOpen();
      }}
    >
      {children}
    </a>
  );
}
