import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { audioBase64, canSendRecording, VoiceMemoSession } from '../../../../src/components/ComposeBox/voiceMemo';

describe('voice memos', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function session() {
    const events = { onSecond: vi.fn(), onMaxReached: vi.fn(), onTooShort: vi.fn(), onStop: vi.fn() };
    return { events, s: new VoiceMemoSession(events, () => Date.now()) };
  }

  it('discards a 1.5-second recording with the tip', () => {
    const { events, s } = session();
    s.start();
    vi.advanceTimersByTime(1500);
    s.stop();
    expect(events.onTooShort).toHaveBeenCalledTimes(1);
    expect(events.onStop).not.toHaveBeenCalled();
    expect(events.onSecond.mock.calls).toEqual([[1]]);
  });

  it('stops a 60-second recording by itself and reports each second once', () => {
    const { events, s } = session();
    s.start();
    vi.advanceTimersByTime(65000);
    expect(events.onMaxReached).toHaveBeenCalledTimes(1);
    expect(events.onStop).toHaveBeenCalledWith(60000);
    expect(events.onSecond).toHaveBeenCalledTimes(60);
    expect(s.recording).toBe(false);
  });

  it.each([[true, 5000, false], [false, 900, false], [false, 1000, true]])(
    'recording %s at %d ms may be sent: %s', (recording, ms, ok) => {
      expect(canSendRecording(recording, ms)).toBe(ok);
    });

  it('encodes the audio as plain base64', async () => {
    expect(await audioBase64(new Blob([new Uint8Array([0, 1, 2, 250])]))).toBe('AAEC+g==');
  });
});
