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
    expect(i18n.t('composer.maxInputTitle')).toBe('Maximum Input Length');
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
    for (const lang of LANGUAGES) {
      const extra = keys(JSON.parse(readFileSync(join(dir, `${lang}.json`), 'utf8'))).filter((k) => !en.has(k));
      expect(extra, lang).toEqual([]);
    }
  });
});
