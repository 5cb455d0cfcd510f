import i18next, { i18n as I18n } from 'i18next';
import { initReactI18next } from 'react-i18next';
import en from './en.json';
import frCA from './fr-CA.json';
import es from './es.json';
import de from './de.json';
import hiIN from './hi-IN.json';
import ru from './ru.json';
import uk from './uk.json';
import errorsFrCA from './errors/fr-CA.json';
import errorsEs from './errors/es.json';
import errorsDe from './errors/de.json';
import errorsHiIN from './errors/hi-IN.json';
import errorsRu from './errors/ru.json';
import errorsUk from './errors/uk.json';

export const LANGUAGES = ['en', 'fr-CA', 'es', 'de', 'hi-IN', 'ru', 'uk'] as const;
export const FALLBACK_LANGUAGE = 'en';

const RESOURCES: Record<string, object> = {
  en, 'fr-CA': frCA, es, de, 'hi-IN': hiIN, ru, uk,
};

// The error reports' texts are their own English keys, kept apart from the page's keyed texts.
const ERROR_TEXTS: Record<string, object> = {
  en: {}, 'fr-CA': errorsFrCA, es: errorsEs, de: errorsDe, 'hi-IN': errorsHiIN, ru: errorsRu, uk: errorsUk,
};
export const ERRORS_NS = 'errors';

function primary(tag: string): string {
  return tag.split(/[-_]/)[0].toLowerCase();
}

function match(tag: string, available: readonly string[]): string | undefined {
  if (available.includes(tag)) return tag;
  const p = primary(tag);
  return available.includes(p) ? p : undefined;
}

/** The page's language: the first preferred language that is a translation, exactly or by its primary subtag. */
export function chooseLanguage(preferred: readonly string[], browser: string,
  available: readonly string[] = LANGUAGES): string {
  for (const tag of preferred) {
    const found = match(tag, available);
    if (found) return found;
  }
  return (browser && match(browser, available)) || FALLBACK_LANGUAGE;
}

function browserLanguages(): { preferred: string[]; browser: string } {
  if (typeof navigator === 'undefined') return { preferred: [], browser: '' };
  return { preferred: [...(navigator.languages ?? [])], browser: navigator.language ?? '' };
}

/** Translations come with the page and are ready synchronously. */
export function initTranslations(lng?: string): I18n {
  if (!i18next.isInitialized) {
    const { preferred, browser } = browserLanguages();
    i18next.use(initReactI18next).init({
      lng: lng ?? chooseLanguage(preferred, browser),
      fallbackLng: FALLBACK_LANGUAGE,
      supportedLngs: [...LANGUAGES],
      resources: Object.fromEntries(Object.entries(RESOURCES).map(([k, v]) => [k, { translation: v, [ERRORS_NS]: ERROR_TEXTS[k] }])),
      ns: ['translation', ERRORS_NS],
      defaultNS: 'translation',
      initImmediate: false,
      returnEmptyString: false,
      // The view escapes what it shows.
      interpolation: { escapeValue: false },
    } as Parameters<typeof i18next.init>[0]);
  }
  return i18next;
}

const MEMO_LIMIT = 1000;
const memo = new Map<string, string>();
let memoLanguage = '';

/** A translation memoised on its arguments (at most 1000 kept, shared by the whole page). */
export function memoT(key: string, values?: Record<string, unknown>): string {
  const i18n = initTranslations();
  if (memoLanguage !== i18n.language) {
    memo.clear();
    memoLanguage = i18n.language;
  }
  const id = values ? `${key}\u0000${JSON.stringify(values)}` : key;
  const hit = memo.get(id);
  if (hit !== undefined) return hit;
  const text = i18n.t(key, values as never) as unknown as string;
  if (memo.size >= MEMO_LIMIT) memo.delete(memo.keys().next().value as string);
  memo.set(id, text);
  return text;
}

/** A plain translation function for code outside components. */
export function plainT(key: string, values?: Record<string, unknown>): string {
  return memoT(key, values).replace(/<\/?\d+>/g, '');
}

/** Texts that are their own keys (the error reports): no key or namespace separators. */
export function textT(text: string, values?: Record<string, unknown>): string {
  return initTranslations().t(text, {
    ns: ERRORS_NS, keySeparator: false, nsSeparator: false, defaultValue: text, replace: values ?? {},
  } as never) as unknown as string;
}
