// Time from "activeConvoChanged" to "ConvoSwitchEnd" for a conversation of
// 10 000 messages beside one of 100, in the same run (headless Chromium,
// fake core, fixture server). The list draws only what is visible, so the
// two should be close. Usage: node bench/convoSwitch.mjs [rounds]
import { execFileSync } from 'node:child_process';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import puppeteer from 'puppeteer-core';
import { installFakeCore } from '../test/fake/fakeCore.js';
import { FixtureData, startFixtureServer } from '../test/fake/fixtureServer.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const rounds = Number(process.argv[2] ?? 7);
execFileSync(join(root, 'node_modules/.bin/vite'), ['build', '--mode', 'e2e', '--logLevel', 'error'], { cwd: root });
const data = new FixtureData();
data.addConvo('small', 'Small', 100, 0);
data.addConvo('large', 'Large', 10_000, 0);
const fixture = await startFixtureServer(join(root, 'dist-e2e'), data);
const browser = await puppeteer.launch({ executablePath: '/usr/bin/chromium', args: ['--headless=new', '--no-sandbox'] });

async function measure(convo) {
  const page = await browser.newPage();
  await page.setViewport({ width: 1000, height: 700 });
  const answers = `{ bridge: { loginCompleted: true, isWindowFocused: true, getActiveConvoInfo: '',
    getBoundaryIds: (a) => fetch('${fixture.origin}/test-boundary/' + a.vgroupId).then((r) => r.json()) } }`;
  await page.evaluateOnNewDocument(`(${installFakeCore.toString()})(window, { korvowebBase: '${fixture.origin}/korvoweb/',
    answers: ${answers}, properties: { korvoSettings: { showWebViewImmediately: false, isProduction: true } } })`);
  await page.goto(`${fixture.origin}/index.html`);
  await page.waitForFunction(() => window.__testState?.webViewLoadedCalls === 1);
  const ms = await page.evaluate((c) => new Promise((done) => {
    const start = performance.now();
    window.__fakeCore.emit('bridge', 'activeConvoChanged', c);
    const poll = () => (window.__testState.convoSwitchEnds > 0
      ? done(window.__testState.lastConvoSwitchEndAt - start) : setTimeout(poll, 1));
    poll();
  }), convo);
  await page.close();
  return ms;
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const small = [];
const large = [];
for (let i = 0; i < rounds; i++) {
  small.push(await measure('small'));
  large.push(await measure('large'));
}
await browser.close();
await fixture.close();
const ratio = median(large) / median(small);
console.log(`activeConvoChanged -> ConvoSwitchEnd, median of ${rounds}: 100 messages ${median(small).toFixed(1)} ms, `
  + `10000 messages ${median(large).toFixed(1)} ms, ratio ${ratio.toFixed(2)} (goal <= 1.5)`);
process.exit(ratio <= 1.5 ? 0 : 1);
