import { createRoot } from 'react-dom/client';
import { initTranslations } from './i18n/i18n';
import { App } from './app/App';
import './styles/app.css';

initTranslations();
createRoot(document.getElementById('root')!).render(<App />);
