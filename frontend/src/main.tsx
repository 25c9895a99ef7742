// First of all: the first ticket list is asked for while the rest loads.
import './app/firstTickets';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { AppFrame } from './app/AppFrame';
import { AppRoot } from './app/AppRoot';
import './styles.css';

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <AppFrame>
      <AppRoot />
    </AppFrame>
  </StrictMode>,
);
