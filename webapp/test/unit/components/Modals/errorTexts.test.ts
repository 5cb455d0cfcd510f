import { afterAll, describe, expect, it } from 'vitest';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describeError, supportedErrorCodes } from '../../../../src/components/Modals/sdkErrors';
import { initTranslations, LANGUAGES, textT } from '../../../../src/i18n/i18n';

const dir = join(__dirname, '../../../../src/i18n/errors');
const i18n = initTranslations('en');
afterAll(() => { i18n.changeLanguage('en'); });

/** Every text the error table can ask for, found by running each code through the rules' branches. */
function askedTexts(): Set<string> {
  const asked = new Set<string>();
  const record = (key: string) => {
    asked.add(key);
    return key;
  };
  const branches = [{}, { tdfSelfUserUnauthorized: true }, { tdfSelfUserUnauthorized: false },
    { tdfOtherUsersUnauthorized: true }, { ApiCode: 1, statusCode: 2 }];
  for (const errorCode of supportedErrorCodes()) for (const b of branches) describeError({ errorCode, ...b }, record);
  asked.delete('');
  return asked;
}

const placeholders = (text: string) => [...text.matchAll(/\{\{\s*(\w+)/g)].map((m) => m[1]).sort();

describe('error texts', () => {
  const asked = askedTexts();

  it.each(LANGUAGES.filter((l) => l !== 'en'))('%s translates every error text, with its placeholders', (lang) => {
    const texts = JSON.parse(readFileSync(join(dir, `${lang}.json`), 'utf8')) as Record<string, string>;
    expect([...asked].filter((k) => !texts[k])).toEqual([]);
    expect(Object.keys(texts).filter((k) => !asked.has(k))).toEqual([]);
    for (const [english, text] of Object.entries(texts)) expect(placeholders(text), `${lang}: ${english}`).toEqual(placeholders(english));
  });

  it('shows a report in the page\'s language, filled, and a text from the native side as it came', async () => {
    await i18n.changeLanguage('de');
    const leave = describeError({ errorCode: 'FAILED_TO_LEAVE_CONVO', convoType: 'room', ApiCode: 7, apiStatus: 'Server said no' }, textT);
    expect(leave?.title).toBe('Hinweis');
    expect(leave?.body.split('\n')).toEqual(['Verlassen von room fehlgeschlagen.', 'Server said no', 'API-Code: 7', '', '', '']);
    const dm = describeError({ errorCode: 'DM_CREATE_GENERIC_ERROR', user: 'a.b@x.io' }, textT);
    expect(dm).toMatchObject({ title: 'Direktnachricht kann nicht erstellt werden', body: 'Direktnachricht mit a.b@x.io kann nicht erstellt werden.' });
    await i18n.changeLanguage('en');
    expect(describeError({ errorCode: 'ACTIVE_ROOM_DELETED' }, textT)?.body).toBe('This room has been deleted.');
  });
});
