import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { AppFrame } from './app/AppFrame';
import { AppRoot } from './app/AppRoot';
import { askFirstTickets } from './app/firstTickets';
import { whenHandedOver } from './app/handoff';
import './styles.css';

whenHandedOver(() => {
  // First of all: the first ticket list is asked for while the board renders.
  askFirstTickets();
  createRoot(document.getElementById('root')!).render(
    <StrictMode>
      <AppFrame>
        <AppRoot />
      </AppFrame>
    </StrictMode>,
  );
});
