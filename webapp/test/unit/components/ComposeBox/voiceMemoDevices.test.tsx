// @vitest-environment jsdom
import { act } from 'react';
import { createRoot, Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { VoiceMemoRecorder } from '../../../../src/components/ComposeBox/VoiceMemoRecorder';
import { INPUT_DEVICE_KEY } from '../../../../src/components/ComposeBox/audioDevices';
import { initTranslations } from '../../../../src/i18n/i18n';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
initTranslations('en');

class FakeRecorder {
  state = 'inactive';
  mimeType = 'audio/webm';
  ondataavailable: ((e: { data: Blob }) => void) | null = null;
  onstop: (() => void) | null = null;
  start() { this.state = 'recording'; }
  stop() { this.state = 'inactive'; }
}

const devices = [
  { deviceId: 'usb', kind: 'audioinput', label: 'USB mic' },
  { deviceId: 'desk', kind: 'audioinput', label: 'Desk mic' },
  { deviceId: 'spk', kind: 'audiooutput', label: 'Speaker' },
];
let getUserMedia: ReturnType<typeof vi.fn>;
let root: Root | undefined;

beforeEach(() => {
  const stream = { getTracks: () => [{ stop: vi.fn() }] };
  getUserMedia = vi.fn(async () => stream);
  Object.defineProperty(navigator, 'mediaDevices', {
    configurable: true, value: { getUserMedia, enumerateDevices: async () => devices },
  });
  (globalThis as { MediaRecorder?: unknown }).MediaRecorder = FakeRecorder;
  window.localStorage.clear();
});
afterEach(() => {
  act(() => root?.unmount());
  document.body.innerHTML = '';
});

async function mount() {
  const host = document.createElement('div');
  document.body.appendChild(host);
  root = createRoot(host);
  await act(async () => {
    root!.render(<VoiceMemoRecorder onSecond={() => {}} onAlert={() => {}} onSend={() => {}} onClose={() => {}} />);
  });
  await act(async () => {});
  return host;
}

describe('voice memo microphone', () => {
  it.each([
    ['the stored microphone, exactly, while it is attached', 'usb', { audio: { deviceId: { exact: 'usb' } } }],
    ['any microphone once the stored one is gone', 'gone', { audio: true }],
    ['any microphone when none was chosen', null, { audio: true }],
  ])('records on %s', async (_n, stored, constraints) => {
    if (stored) window.localStorage.setItem(INPUT_DEVICE_KEY, stored);
    await mount();
    expect(getUserMedia.mock.calls).toEqual([[constraints]]);
  });

  it('starts again on a microphone chosen in the recorder, and keeps the choice', async () => {
    const host = await mount();
    const select = host.querySelector('.device-select select') as HTMLSelectElement;
    expect([...select.options].map((o) => o.textContent)).toEqual(['Default', 'USB mic', 'Desk mic']);
    await act(async () => {
      select.value = 'desk';
      select.dispatchEvent(new Event('change', { bubbles: true }));
    });
    expect(getUserMedia.mock.calls.at(-1)).toEqual([{ audio: { deviceId: { exact: 'desk' } } }]);
    expect(window.localStorage.getItem(INPUT_DEVICE_KEY)).toBe('desk');
  });
});
