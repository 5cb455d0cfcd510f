import { describe, expect, it } from 'vitest';
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { chooseLanguage, initTranslations, LANGUAGES } from '../../../src/i18n/i18n';

describe('language choice', () => {
  it.each([
    [['de-AT', 'fr'], 'en-US', 'de'],
    [['fr-FR'], '', 'en'],
    [['fr-CA'], '', 'fr-CA'],
    [['xx', 'hi-IN'], '', 'hi-IN'],
    [['hi'], '', 'en'],
    [['pt-BR'], 'ru_RU', 'ru'],
    [[], 'uk', 'uk'],
    [[], '', 'en'],
  ])('%j with browser %j speaks %s', (preferred, browser, expected) => {
    expect(chooseLanguage(preferred, browser)).toBe(expected);
  });
});

describe('translations', () => {
  const i18n = initTranslations('de');
  it('carries seven translations and falls back to English for a missing or empty one', () => {
    const dir = join(__dirname, '../../../src/i18n');
    expect(readdirSync(dir).filter((f) => f.endsWith('.json')).map((f) => f.replace('.json', '')).sort())
      .toEqual([...LANGUAGES].sort());
    i18n.addResource('de', 'translation', 'convoList.bots', '');
    expect(i18n.t('convoList.bots')).toBe('Bots');
    expect(i18n.t('convoList.pinned')).toBe('Angeheftet');
    // Every shipped text is translated now; a text only English has still shows in English.
    i18n.addResource('en', 'translation', 'composer.onlyInEnglish', 'Only in English');
    expect(i18n.t('composer.onlyInEnglish')).toBe('Only in English');
  });

  it('picks "_one" and "_other" forms by count', () => {
    expect(i18n.t('dialogs.cannotAdd.title', { count: 2, lng: 'en' })).toBe("Can't add members");
    expect(i18n.t('dialogs.cannotAdd.title', { count: 1, lng: 'en' })).toBe("Can't add member");
  });

  it('keeps every translation\'s keys among the English ones', () => {
    const dir = join(__dirname, '../../../src/i18n');
    const keys = (o: object, p = ''): string[] => Object.entries(o).flatMap(([k, v]) =>
      (typeof v === 'object' ? keys(v, `${p}${k}.`) : [`${p}${k}`]));
    const en = new Set(keys(JSON.parse(readFileSync(join(dir, 'en.json'), 'utf8'))));
    // Languages with more plural forms than English add them beside "_other".
    const asEnglish = (k: string) => k.replace(/_(zero|two|few|many)$/, '_other');
    for (const lang of LANGUAGES) {
      const extra = keys(JSON.parse(readFileSync(join(dir, `${lang}.json`), 'utf8'))).filter((k) => !en.has(asEnglish(k)));
      expect(extra, lang).toEqual([]);
    }
  });
});

describe('complete translations', () => {
  const dir = join(__dirname, '../../../src/i18n');
  const flat = (o: object, p = ''): [string, string][] => Object.entries(o).flatMap(([k, v]) =>
    (typeof v === 'object' ? flat(v, `${p}${k}.`) : [[`${p}${k}`, String(v)] as [string, string]]));
  const en = flat(JSON.parse(readFileSync(join(dir, 'en.json'), 'utf8')));
  const plurals = [...new Set(en.map(([k]) => k).filter((k) => /_(one|other)$/.test(k)).map((k) => k.replace(/_(one|other)$/, '')))];
  const singles = en.map(([k]) => k).filter((k) => !/_(one|other)$/.test(k));

  it.each(LANGUAGES.filter((l) => l !== 'en'))('%s has every text, with every plural form the language uses', (lang) => {
    const texts = new Map(flat(JSON.parse(readFileSync(join(dir, `${lang}.json`), 'utf8'))));
    expect(singles.filter((k) => !texts.get(k))).toEqual([]);
    const forms = new Intl.PluralRules(lang).resolvedOptions().pluralCategories;
    const missing = plurals.flatMap((b) => forms.map((f) => `${b}_${f}`)).filter((k) => !texts.get(k));
    expect(missing).toEqual([]);
  });

  it.each([
    ['en', 21, '21 hours'],
    ['ru', 1, '1 час'],
    ['ru', 3, '3 часа'],
    ['ru', 5, '5 часов'],
    ['ru', 21, '21 час'],
    ['uk', 22, '22 години'],
    ['uk', 11, '11 годин'],
    ['de', 1, '1 Stunde'],
  ])('%s: %i hours read "%s"', (lng, count, text) => {
    expect(initTranslations().t('duration.hours', { count, lng })).toBe(text);
  });

  it('keeps the placeholders of the English text in every translation', () => {
    const names = (text: string) => [...text.matchAll(/\{\{\s*(\w+)/g)].map((m) => m[1]).sort();
    const english = new Map(en);
    for (const lang of LANGUAGES) {
      for (const [k, text] of flat(JSON.parse(readFileSync(join(dir, `${lang}.json`), 'utf8')))) {
        const source = english.get(k.replace(/_(zero|two|few|many)$/, '_other'));
        expect(names(text), `${lang} ${k}`).toEqual(names(source ?? ''));
      }
    }
  });
});

describe('formatting keys', () => {
  const t = initTranslations().t;
  it.each([
    ['en', 'Intl.Number', { value: 1234.5 }, '1,234.5'],
    ['de', 'Intl.Number', { value: 1234.5 }, '1.234,5'],
    ['ru', 'Intl.List', { value: ['a', 'b', 'c'] }, 'a, b и c'],
    ['es', 'Intl.List', { value: ['a', 'b'] }, 'a y b'],
    ['en', 'Intl.Currency', { value: 3.5, formatParams: { value: { currency: 'USD' } } }, '$3.50'],
    ['de', 'Intl.RelativeTime', { value: -1, formatParams: { value: { range: 'day' } } }, 'vor 1 Tag'],
    ['en', 'Intl.DateTime', { value: new Date(Date.UTC(2026, 0, 2)), formatParams: { value: { timeZone: 'UTC' } } }, '1/2/2026'],
  ] as const)('%s %s', (lng, key, values, text) => {
    expect(t(key, { ...values, lng } as never)).toBe(text);
  });
});
