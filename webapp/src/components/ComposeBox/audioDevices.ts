// The voice memo's microphone and speaker, chosen in the recorder and kept in page storage.

export const INPUT_DEVICE_KEY = 'VoiceMemoInputDevice';
export const OUTPUT_DEVICE_KEY = 'VoiceMemoOutputDevice';

export interface DeviceLike {
  deviceId: string;
  kind: string;
  label: string;
}

/** The stored device when it is still attached, else '' for the platform's default. */
export function chooseDevice(devices: readonly DeviceLike[], kind: 'audioinput' | 'audiooutput', stored: string | null): string {
  if (!stored) return '';
  return devices.some((d) => d.kind === kind && d.deviceId === stored) ? stored : '';
}

/** What to ask the browser for: exactly the chosen microphone, or any. */
export function audioConstraints(deviceId: string): MediaStreamConstraints {
  return { audio: deviceId ? { deviceId: { exact: deviceId } } : true };
}

export function storedDevice(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function storeDevice(key: string, deviceId: string): void {
  try {
    if (deviceId) window.localStorage.setItem(key, deviceId);
    else window.localStorage.removeItem(key);
  } catch {
    // The choice then lasts for the recording only.
  }
}

export async function listDevices(): Promise<DeviceLike[]> {
  if (!navigator.mediaDevices?.enumerateDevices) return [];
  return (await navigator.mediaDevices.enumerateDevices()).map((d) => ({ deviceId: d.deviceId, kind: d.kind, label: d.label }));
}
