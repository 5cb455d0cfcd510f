import i18next from 'i18next';
import { initReactI18next } from 'react-i18next';
import en from './en.json';

/** Translations come with the page and are ready synchronously. */
export function initTranslations() {
  if (!i18next.isInitialized) {
    i18next.use(initReactI18next).init({
      lng: 'en',
      fallbackLng: 'en',
      resources: { en: { translation: en } },
      initImmediate: false,
      interpolation: { escapeValue: false },
    } as Parameters<typeof i18next.init>[0]);
  }
  return i18next;
}

/** A plain translation function for code outside components. */
export function plainT(key: string, values?: Record<string, unknown>): string {
  const text = initTranslations().t(key, values as never) as unknown as string;
  return text.replace(/<\/?\d+>/g, '');
}
