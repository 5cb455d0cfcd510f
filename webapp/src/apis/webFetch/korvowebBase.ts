import { testKorvowebBase } from '../../testing/testHooks';

const PRODUCTION_BASE = 'korvoweb://';
let override: string | undefined;

/** The worker learns a test build's base from the page (it has no hooks of its own). */
export function setKorvowebBaseFromPage(base: string | undefined): void {
  if (import.meta.env.MODE === 'e2e' || import.meta.env.MODE === 'test') override = base;
}

export function korvowebBase(): string {
  if (import.meta.env.MODE === 'e2e' || import.meta.env.MODE === 'test') {
    return override ?? testKorvowebBase() ?? PRODUCTION_BASE;
  }
  return PRODUCTION_BASE;
}

/** "message/:convoId/:msgId" style paths with each segment percent-encoded. */
export function korvowebUrl(...segments: (string | number)[]): string {
  const [host, ...rest] = segments.map((s) => encodeURIComponent(String(s)));
  return `${korvowebBase()}${host}/${rest.join('/')}`;
}
