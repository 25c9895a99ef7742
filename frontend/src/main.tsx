// First of all: the first ticket list is asked for while the rest loads.
import './app/firstTickets';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { ConfigProvider, theme } from 'antd';
import { AppFrame } from './app/AppFrame';
import { AppRoot } from './app/AppRoot';
import './styles.css';

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <ConfigProvider theme={{ algorithm: theme.darkAlgorithm }}>
      <AppFrame>
        <AppRoot />
      </AppFrame>
    </ConfigProvider>
  </StrictMode>,
);
