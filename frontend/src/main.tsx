import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { App, ConfigProvider, theme } from 'antd';
import { AppRoot } from './app/AppRoot';
import './styles.css';

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <ConfigProvider theme={{ algorithm: theme.darkAlgorithm }}>
      <App className="corvela-root">
        <AppRoot />
      </App>
    </ConfigProvider>
  </StrictMode>,
);
