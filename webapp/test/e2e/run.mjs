// Drives the test build in headless Chromium against the fake core and the
// fixture server. Prints "N passed, N failed"; screenshots go to test-artifacts/.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, statSync } from 'node:fs';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import puppeteer from 'puppeteer-core';
import { installFakeCore } from '../fake/fakeCore.js';
import { FixtureData, startFixtureServer } from '../fake/fixtureServer.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const artifacts = join(root, 'test-artifacts');
mkdirSync(artifacts, { recursive: true });
if (!isFresh(join(root, 'dist-e2e/index.html'), ['src', 'index.html', 'vite.config.ts'])) {
  execFileSync(join(root, 'node_modules/.bin/vite'), ['build', '--mode', 'e2e', '--logLevel', 'error'],
    { cwd: root, stdio: 'inherit' });
}

/** Whether the test build is newer than every source it comes from. */
function isFresh(output, inputs) {
  if (!existsSync(output)) return false;
  const built = statSync(output).mtimeMs;
  const newest = (path) => {
    const st = statSync(path);
    if (!st.isDirectory()) return st.mtimeMs;
    return Math.max(0, ...readdirSync(path).map((n) => newest(join(path, n))));
  };
  return inputs.every((i) => newest(join(root, i)) < built);
}

const data = new FixtureData();
data.addConvo('c40', 'Forty unread', 100, 40);
data.addConvo('c0', 'All read', 20, 0); // fewer than a page: nothing more to fetch
data.addConvo('cold', 'Long history', 200, 0);
data.addConvo('cx', 'Markup', 3, 0, (i) => (i === 1 ? '<img src=x onerror="window.__xss=1">' : null));
data.addConvo('cteam', 'Team', 6, 0, () => null, { type: 1, members: ['selfhash0001', 'annhash00001', 'bobhash00001'], own: [5] });
data.addConvo('cpin', 'Pinned news', 4, 2, () => null, { pinned: true });
data.addConvo('cdm', 'Ann', 3, 0, () => null, { type: 2 });
data.addConvo('cbot', 'Helper bot', 2, 0, () => null, { type: 2, isBot: true });
for (let i = 1; i <= 4; i++) data.addConvo(`room${i}`, `Room ${i}`, 2, 0);
const fixture = await startFixtureServer(join(root, 'dist-e2e'), data);
const browser = await puppeteer.launch({
  executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
  args: ['--headless=new', '--no-sandbox', '--disable-gpu'],
});

function pageAnswers(origin) {
  const boundary = (arg) => fetch(`${origin}/test-boundary/${encodeURIComponent(arg.vgroupId)}`).then((r) => r.json());
  return {
    bridge: {
      loginCompleted: true, isWindowFocused: true, isServerConnected: true, clientSynchronized: true,
      getActiveConvoInfo: '', messageUnreadCount: {}, getBoundaryIds: boundary, use12HourFormat: false,
      getAppClock: () => Date.now() * 1000, markMessageRead: true, clearMessageTempId: { serverMessageId: '' },
    },
  };
}

async function openPage(settings = {}, bridgeAnswers = {}, onConsole = undefined, before = '') {
  const page = await browser.newPage();
  if (before) await page.evaluateOnNewDocument(before);
  if (onConsole) page.on('console', (m) => onConsole(m.text()));
  await page.setViewport({ width: 1000, height: 700 });
  const options = { korvowebBase: `${fixture.origin}/korvoweb/`,
    properties: { korvoSettings: { showWebViewImmediately: false, isProduction: false, typingIndicator: true, ...settings } } };
  await page.evaluateOnNewDocument(`(${installFakeCore.toString()})(window, Object.assign(${JSON.stringify(options)},
    { answers: (${pageAnswers.toString()})(${JSON.stringify(fixture.origin)}) }));
    Object.assign(window.__fakeCore.answers.bridge, ${JSON.stringify(bridgeAnswers)});
    Object.assign(window.__KORVO_TEST_HOOKS__, window.__extraHooks || {});`);
  await page.goto(`${fixture.origin}/index.html`);
  await page.waitForFunction(() => window.__testState?.webViewLoadedCalls === 1);
  return page;
}

async function openConvo(page, id) {
  const before = await page.evaluate(() => window.__testState.convoSwitchEnds);
  await page.evaluate((c) => window.__fakeCore.emit('bridge', 'activeConvoChanged', c), id);
  await page.waitForFunction((n) => window.__testState.convoSwitchEnds > n, {}, before);
  await new Promise((r) => setTimeout(r, 300));
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const results = [];
async function check(name, fn) {
  const started = Date.now();
  try {
    await fn();
    results.push([name, true]);
    console.log(`ok   ${name} (${Date.now() - started} ms)`);
  } catch (e) {
    results.push([name, false]);
    console.log(`FAIL ${name}: ${e.message}`);
  }
}
function expect(cond, message) {
  if (!cond) throw new Error(message);
}

await check('the page reports loaded once', async () => {
  const page = await openPage();
  await sleep(500);
  const n = await page.evaluate(() => window.__fakeCore.callsOf('setIsWebViewLoaded').length);
  expect(n === 1, `setIsWebViewLoaded called ${n} times`);
  await page.close();
});

await check('showing at once without a completed login keeps the chat while sign-in is off', async () => {
  const lines = [];
  const page = await openPage({ showWebViewImmediately: true, isProduction: true }, { loginCompleted: false }, (t) => lines.push(t));
  await sleep(500);
  const hash = await page.evaluate(() => location.hash);
  expect(hash.startsWith('#/chat'), `at ${hash}`);
  expect(lines.includes('Web signin unavailable; this state should be impossible'), 'impossible-state line missing');
  await page.close();
});

await check('40 unread open with the oldest unread at the top under "Unread Messages"', async () => {
  const page = await openPage();
  await openConvo(page, 'c40');
  const info = await page.evaluate(() => {
    const scroller = document.querySelector('.message-scroller').getBoundingClientRect();
    const row = document.querySelector('[data-msg-id="c40-m60"]');
    const seps = [...document.querySelectorAll('.unread-separator')];
    return { top: row ? row.getBoundingClientRect().top - scroller.top : null, seps: seps.length,
      sepIn: seps[0]?.closest('[data-msg-id]')?.dataset.msgId, text: seps[0]?.textContent };
  });
  expect(info.top !== null && Math.abs(info.top) <= 4, `oldest unread row at ${info.top}`);
  expect(info.seps === 1 && info.sepIn === 'c40-m60' && info.text === 'Unread Messages', JSON.stringify(info));
  await page.screenshot({ path: join(artifacts, 'message-list-unread.png') });
  for (let i = 0; i < 3; i++) {
    const m = data.append('c40', `Arrived ${i}`);
    m.isRead = false;
    await page.evaluate((id) => window.__fakeCore.emit('bridge', 'messageAdded', 'c40', '', id), m.msgId);
  }
  // Let the arrivals render; on a loaded machine that can take well over the
  // usual frame or two, so poll instead of sleeping a fixed time.
  const separators = () => page.evaluate(() => [...document.querySelectorAll('.unread-separator')]
    .map((s) => s.closest('[data-msg-id]')?.dataset.msgId));
  await sleep(800);
  let after = await separators();
  for (let waited = 0; after.length === 0 && waited < 5000; waited += 100) {
    await sleep(100);
    after = await separators();
  }
  expect(after.length === 1 && after[0] === 'c40-m60', `separator moved: ${after}`);
  await page.close();
});

await check('markMessageRead goes out once per 500 ms with the newest time stamp, never without focus', async () => {
  const page = await openPage();
  await openConvo(page, 'c40');
  await sleep(700);
  const first = await page.evaluate(() => window.__fakeCore.callsOf('markMessageRead').map((c) => ({ ...c.arg, at: c.at })));
  expect(first.length >= 1, 'no markMessageRead');
  const visibleNewest = await page.evaluate(() => {
    const scroller = document.querySelector('.message-scroller').getBoundingClientRect();
    return [...document.querySelectorAll('.read-marker')].filter((m) => {
      const r = m.getBoundingClientRect();
      return r.top >= scroller.top && r.bottom <= scroller.bottom;
    }).map((m) => m.dataset.readId);
  });
  const last = first[first.length - 1];
  expect(visibleNewest.includes(last.messageId), `marked ${last.messageId}, visible ${visibleNewest.join(',')}`);
  for (let i = 1; i < first.length; i++) expect(first[i].at - first[i - 1].at >= 450, 'two marks within 500 ms');
  await page.evaluate(() => window.__fakeCore.emit('bridge', 'windowFocusChanged', { hasFocus: false }));
  await sleep(600);
  const count = await page.evaluate(() => window.__fakeCore.callsOf('markMessageRead').length);
  await page.evaluate(() => { document.querySelector('.message-scroller').scrollTop += 600; });
  await sleep(900);
  const unfocused = await page.evaluate(() => window.__fakeCore.callsOf('markMessageRead').length);
  expect(unfocused === count, `marked while unfocused (${unfocused} vs ${count})`);
  await page.close();
});

await check('50 messageAdded within 100 ms render in at most 2 passes', async () => {
  const page = await openPage();
  await openConvo(page, 'c0');
  const passes = await page.evaluate(() => window.__testState.messageListRenderPasses);
  const ids = Array.from({ length: 50 }, (_, i) => data.append('c0', `Burst ${i}`).msgId);
  await page.evaluate(async (list) => {
    // 1.5 ms apart, paced by the clock (timers are clamped): all 50 within 100 ms.
    const start = performance.now();
    for (let i = 0; i < list.length; i++) {
      while (performance.now() - start < i * 1.5) { /* pace */ }
      window.__fakeCore.emit('bridge', 'messageAdded', 'c0', '', list[i]);
    }
    window.__burstMs = performance.now() - start;
  }, ids);
  await page.waitForFunction((id) => document.querySelector(`[data-msg-id="${id}"]`), { timeout: 5000 }, ids[49]);
  await sleep(500);
  const delta = await page.evaluate((p) => window.__testState.messageListRenderPasses - p, passes);
  const burst = await page.evaluate(() => window.__burstMs);
  expect(burst < 120, `the burst took ${burst} ms`);
  expect(delta >= 1 && delta <= 2, `${delta} render passes`);
  await page.close();
});

await check('scrolling to the fifth row from the top fetches 25 older once while that fetch runs', async () => {
  const page = await openPage();
  await openConvo(page, 'cold');
  data.delayFor = (segments) => (segments[0] === 'message' && segments[3] === '25' && segments[4] === '0' ? 1500 : 0);
  const start = fixture.requests.length;
  for (let i = 0; i < 6; i++) {
    await page.evaluate((y) => { document.querySelector('.message-scroller').scrollTop = y; }, 120 - i * 20);
    await sleep(100);
  }
  await sleep(1800);
  data.delayFor = undefined;
  const older = fixture.requests.slice(start).filter((r) => r.path[0] === 'message' && r.path[3] === '25' && r.path[4] === '0');
  expect(older.length >= 1, 'no older fetch');
  const during = older.filter((r) => r.at - older[0].at < 1500);
  expect(during.length === 1, `${during.length} older fetches while the first ran`);
  await page.close();
});

await check('a message text holding an image tag shows as text', async () => {
  const page = await openPage();
  await openConvo(page, 'cx');
  const info = await page.evaluate(() => ({
    imgs: document.querySelectorAll('.message-list img').length,
    text: document.querySelector('[data-msg-id="cx-m1"] .message-text')?.textContent,
    xss: window.__xss,
  }));
  expect(info.imgs === 0 && info.xss === undefined && info.text?.includes('<img src=x'), JSON.stringify(info));
  await page.screenshot({ path: join(artifacts, 'message-list-light.png') });
  await page.close();
});


const callsOf = (page, method) => page.evaluate((m) => window.__fakeCore.callsOf(m).map((c) => c.arg), method);
async function typeInComposer(page, text) {
  await page.click('.compose-editor');
  await page.keyboard.type(text, { delay: 5 });
}

await check('typing "**hi** @ann 😀 :)" and Enter sends one message with its markdown and a mention on the name', async () => {
  const page = await openPage();
  await openConvo(page, 'cteam');
  await page.waitForSelector('.compose-editor');
  await typeInComposer(page, '**hi** @an');
  await page.waitForSelector('.mention-suggestions li');
  await page.screenshot({ path: join(artifacts, 'composer-mention-suggestion.png') });
  await page.keyboard.press('Enter');
  await typeInComposer(page, '😀 :)');
  await page.keyboard.press('Enter');
  await sleep(300);
  const sent = await callsOf(page, 'sendTextMessage');
  expect(sent.length === 1, `${sent.length} sends`);
  const { message, mentions, vgroupId, replyTo, edit } = sent[0];
  expect(message === '**hi** @Ann 😀 🙂', JSON.stringify(message));
  expect(vgroupId === 'cteam' && replyTo === '' && edit === '', JSON.stringify(sent[0]));
  expect(mentions.length === 1 && message.slice(mentions[0].start, mentions[0].stop) === '@Ann'
    && mentions[0].userId === 'ann@example.com' && !mentions[0].mentionAll, JSON.stringify(mentions));
  const left = await page.evaluate(() => document.querySelector('.compose-editor').textContent);
  expect(left === '', `box holds ${left}`);
  await page.close();
});

await check('a reply and an edit carry "replyTo" and "edit"', async () => {
  const page = await openPage();
  await openConvo(page, 'cteam');
  const menuItem = async (msgId, label) => {
    await page.click(`[data-msg-id="${msgId}"] .message-body`, { button: 'right' });
    await page.waitForSelector('.message-menu button');
    const items = await page.$$('.message-menu button');
    for (const b of items) if ((await b.evaluate((e) => e.textContent)) === label) return b.click();
    throw new Error(`no ${label} for ${msgId} in ${await Promise.all(items.map((b) => b.evaluate((e) => e.textContent)))}`);
  };
  await menuItem('cteam-m2', 'Reply');
  await typeInComposer(page, 'sure');
  await page.keyboard.press('Enter');
  await menuItem('cteam-m5', 'Edit');
  await page.waitForFunction(() => document.querySelector('.compose-editor').textContent.includes('Message 5'));
  await page.keyboard.type(' fixed');
  await page.keyboard.press('Enter');
  await sleep(300);
  const sent = await callsOf(page, 'sendTextMessage');
  expect(sent.length === 2, `${sent.length} sends`);
  expect(sent[0].replyTo === 'cteam-m2' && sent[0].edit === '' && sent[0].message === 'sure', JSON.stringify(sent[0]));
  expect(sent[1].edit === 'cteam-m5' && sent[1].replyTo === '' && sent[1].message.endsWith('fixed'), JSON.stringify(sent[1]));
  await page.close();
});

await check('a staged file with a caption sends one sendStagedFiles with the comment', async () => {
  const page = await openPage();
  await openConvo(page, 'cteam');
  await page.evaluate(() => window.__fakeCore.emit('bridge', 'filesStaged', [{ name: 'a.txt' }]));
  await page.waitForSelector('.staged-files');
  await typeInComposer(page, 'see this');
  await page.keyboard.press('Enter');
  await sleep(300);
  const files = await callsOf(page, 'sendStagedFiles');
  const texts = await callsOf(page, 'sendTextMessage');
  expect(files.length === 1 && texts.length === 0, `${files.length} file sends, ${texts.length} texts`);
  expect(files[0].comment === 'see this' && JSON.stringify(files[0].ids) === '[0]' && files[0].vgroupId === 'cteam',
    JSON.stringify(files[0]));
  await page.close();
});

await check('a draft survives a switch of conversation and the list shows every section', async () => {
  const page = await openPage();
  await openConvo(page, 'cteam');
  await typeInComposer(page, 'half a thought');
  await openConvo(page, 'c0');
  await page.waitForSelector('.section-drafts [data-convo-id="cteam"]');
  const sections = await page.evaluate(() => [...document.querySelectorAll('.convo-section')].map((s) => s.className.split('section-')[1]));
  for (const name of ['drafts', 'unread', 'pinned', 'rooms', 'dms', 'bots']) expect(sections.includes(name), `no ${name}: ${sections}`);
  const pinnedInUnread = await page.$('.section-unread [data-convo-id="cpin"]');
  expect(!pinnedInUnread, 'pinned unread conversation under "Unread"');
  await page.screenshot({ path: join(artifacts, 'convo-list-sections.png') });
  await openConvo(page, 'cteam');
  const restored = await page.evaluate(() => document.querySelector('.compose-editor').textContent);
  expect(restored === 'half a thought', `restored ${restored}`);
  await page.close();
});

await check('an error code shows its dialog once declared, one after another; Escape clears them', async () => {
  const page = await openPage();
  await sleep(300);
  const declared = await callsOf(page, 'setSupportedErrors');
  expect(declared.length === 1 && declared[0].supportedErrors.includes('FILE_ALREADY_SAVED')
    && declared[0].supportedErrors.at(-1) === 'SECURE_ROOM_EDIT_USER_VERIFICATION_FAILED', JSON.stringify(declared).slice(0, 200));
  await page.evaluate(() => {
    window.__fakeCore.emit('bridge', 'errorCodeEmitted', { errorCode: 'FILE_ALREADY_SAVED' });
    window.__fakeCore.emit('bridge', 'errorCodeEmitted', { errorCode: 'DM_CREATE_GENERIC_ERROR', user: 'Bob' });
  });
  await page.waitForSelector('.sdk-error-modal');
  const title = () => page.evaluate(() => document.querySelector('.sdk-error-modal h2')?.textContent ?? null);
  expect(await title() === 'Already saved', await title());
  await page.screenshot({ path: join(artifacts, 'error-dialog.png') });
  await page.click('.sdk-error-modal .ok');
  await sleep(100);
  expect(await title() === 'Unable to create direct message', await title());
  await page.evaluate(() => window.__fakeCore.emit('bridge', 'errorCodeEmitted', { errorCode: 'LINK_ALREADY_SAVED' }));
  await page.keyboard.press('Escape');
  await sleep(100);
  expect(await title() === null, 'error dialog still open');
  await page.close();
});

await check('a dialog that fails to render shows its fallback and leaves the list and composer working', async () => {
  const page = await openPage({}, {}, undefined, 'window.__extraHooks = { failDialog: "SdkErrorModal" };');
  await openConvo(page, 'cteam');
  await page.evaluate(() => window.__fakeCore.emit('bridge', 'errorCodeEmitted', { errorCode: 'FILE_ALREADY_SAVED' }));
  await page.waitForSelector('.failed-dialog');
  const text = await page.evaluate(() => document.querySelector('.failed-dialog p').textContent);
  expect(text === 'SdkErrorModal - SdkErrorModal failed on purpose', text);
  await page.click('.failed-dialog button');
  await page.click('[data-convo-id="c0"] button');
  await typeInComposer(page, 'still here');
  await page.keyboard.press('Enter');
  await sleep(300);
  const sent = await callsOf(page, 'sendTextMessage');
  const opened = await callsOf(page, 'setActiveConvo');
  expect(sent.length === 1 && sent[0].message === 'still here', JSON.stringify(sent));
  expect(opened.some((a) => a.vgroupId === 'c0'), 'list did not open c0');
  await page.close();
});

await check('the list keeps its stored width within 215-320 and searches titles', async () => {
  const page = await openPage({}, {}, undefined, "localStorage.setItem('ConvoListWidth', '250');");
  await page.waitForSelector('.convo-list-column');
  const width = () => page.evaluate(() => document.querySelector('.convo-list-column').getBoundingClientRect().width);
  expect(Math.round(await width()) === 250, `width ${await width()}`);
  const divider = await page.$('.convo-list-divider');
  const box = await divider.boundingBox();
  await page.mouse.move(box.x + 2, box.y + 100);
  await page.mouse.down();
  await page.mouse.move(600, box.y + 100, { steps: 4 });
  await page.mouse.up();
  expect(Math.round(await width()) === 320, `dragged to ${await width()}`);
  expect(await page.evaluate(() => localStorage.getItem('ConvoListWidth')) === '320', 'width not stored');
  await page.type('.convo-search input', 'forty');
  await page.waitForSelector('.search-results');
  const found = await page.evaluate(() => [...document.querySelectorAll('.search-results [data-convo-id]')].map((e) => e.dataset.convoId));
  expect(JSON.stringify(found) === '["c40"]', JSON.stringify(found));
  await page.close();
});

await check('Ctrl+[ lists the quick responses, a digit puts one in the box; Ctrl+Shift+U asks for a file', async () => {
  const page = await openPage({}, { getQuickResponses: { quickResponses: ['On my way', 'Call me'] } });
  await openConvo(page, 'cteam');
  await page.waitForSelector('.quick-responses-button');
  await page.focus('.compose-editor');
  await page.keyboard.down('Control');
  await page.keyboard.press('BracketLeft');
  await page.keyboard.up('Control');
  await page.waitForSelector('.quick-responses');
  await page.keyboard.press('2');
  await page.waitForFunction(() => !document.querySelector('.quick-responses'));
  await page.keyboard.press('Enter');
  await sleep(300);
  const sent = await callsOf(page, 'sendTextMessage');
  expect(sent.length === 1 && sent[0].message === 'Call me', JSON.stringify(sent));
  await page.keyboard.down('Control');
  await page.keyboard.down('Shift');
  await page.keyboard.press('KeyU');
  await page.keyboard.up('Shift');
  await page.keyboard.up('Control');
  await sleep(200);
  const actions = await page.evaluate(() => window.__fakeCore.calls
    .filter((c) => c.object === 'uiBridge' && c.method === 'sendAction').map((c) => c.arg));
  expect(actions.some((a) => a.action === 'uploadFile' && a.vgroupId === 'cteam'), JSON.stringify(actions));
  await page.close();
});

await check('the list speaks German when the browser prefers it', async () => {
  const page = await openPage({}, {}, undefined,
    "Object.defineProperty(navigator, 'languages', { get: () => ['de-AT', 'en'] });");
  await page.waitForSelector('.section-pinned');
  const header = await page.evaluate(() => document.querySelector('.section-pinned header').textContent);
  expect(header === 'Angeheftet', header);
  await page.screenshot({ path: join(artifacts, 'convo-list-de.png') });
  await page.close();
});

await browser.close();
await fixture.close();
const failed = results.filter(([, ok]) => !ok).length;
console.log(`${results.length - failed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
