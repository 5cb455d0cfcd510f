import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { logger } from '../../utils/logger';
import { canSendRecording, VoiceMemoSession } from './voiceMemo';
import {
  audioConstraints, chooseDevice, DeviceLike, INPUT_DEVICE_KEY, listDevices, OUTPUT_DEVICE_KEY, storeDevice, storedDevice,
} from './audioDevices';

type SinkAudio = HTMLAudioElement & { setSinkId?: (id: string) => Promise<void> };

function DeviceSelect({ label, devices, value, onChange }: {
  label: string; devices: DeviceLike[]; value: string; onChange: (id: string) => void;
}) {
  const { t } = useTranslation();
  if (devices.length === 0) return null;
  return (
    <label className="device-select">{label}
      <select value={value} onChange={(e) => onChange(e.target.value)}>
        <option value="">{t('composer.defaultDevice')}</option>
        {devices.map((d, i) => <option key={d.deviceId || i} value={d.deviceId}>{d.label || `${label} ${i + 1}`}</option>)}
      </select>
    </label>
  );
}

export interface FinishedRecording {
  blob: Blob;
  durationMs: number;
}

interface Props {
  onSecond: (seconds: number) => void;
  onAlert: (titleKey: string, bodyKey: string) => void;
  onSend: (recording: FinishedRecording) => void;
  onClose: () => void;
}

/** Records a voice memo on the chosen microphone once it is granted; plays it back on the chosen speaker before sending. */
export function VoiceMemoRecorder({ onSecond, onAlert, onSend, onClose }: Props) {
  const { t } = useTranslation();
  const [seconds, setSeconds] = useState(0);
  const [finished, setFinished] = useState<FinishedRecording>();
  const [recording, setRecording] = useState(false);
  const session = useRef<VoiceMemoSession>();
  const recorder = useRef<MediaRecorder>();
  const eventsRef = useRef({ onSecond, onAlert, onClose });
  eventsRef.current = { onSecond, onAlert, onClose };
  const [devices, setDevices] = useState<DeviceLike[]>([]);
  const [inputId, setInputId] = useState<string>();
  const [outputId, setOutputId] = useState('');
  const audioRef = useRef<SinkAudio>(null);

  // The stored choices count only while those devices are attached.
  useEffect(() => {
    let cancelled = false;
    listDevices().then((list) => {
      if (cancelled) return;
      setDevices(list);
      setInputId(chooseDevice(list, 'audioinput', storedDevice(INPUT_DEVICE_KEY)));
      setOutputId(chooseDevice(list, 'audiooutput', storedDevice(OUTPUT_DEVICE_KEY)));
    }, () => setInputId(''));
    return () => {
      cancelled = true;
    };
  }, []);

  useEffect(() => {
    const audio = audioRef.current;
    if (audio?.setSinkId) audio.setSinkId(outputId).catch((e) => logger.warn('Speaker not available', e instanceof Error ? e.name : ''));
  }, [outputId, finished]);

  // A new microphone starts the recording again on it.
  useEffect(() => {
    if (inputId === undefined) return undefined;
    let stream: MediaStream | undefined;
    let cancelled = false;
    // Each recording collects into its own list: a stopped one may still deliver its last data.
    const parts: Blob[] = [];
    setSeconds(0);
    setFinished(undefined);
    navigator.mediaDevices?.getUserMedia(audioConstraints(inputId)).then((s) => {
      if (cancelled) {
        s.getTracks().forEach((tr) => tr.stop());
        return;
      }
      stream = s;
      const mr = new MediaRecorder(s);
      recorder.current = mr;
      mr.ondataavailable = (e) => parts.push(e.data);
      const voice = new VoiceMemoSession({
        onSecond: (n) => {
          setSeconds(n);
          eventsRef.current.onSecond(n);
        },
        onMaxReached: () => eventsRef.current.onAlert('composer.voiceMaxTitle', 'composer.voiceMax'),
        onTooShort: () => {
          mr.onstop = null;
          eventsRef.current.onAlert('composer.voiceTipTitle', 'composer.voiceTip');
          eventsRef.current.onClose();
        },
        onStop: (durationMs) => {
          mr.onstop = () => setFinished({ blob: new Blob(parts, { type: mr.mimeType }), durationMs });
        },
      });
      session.current = voice;
      mr.start();
      voice.start();
      setRecording(true);
      // Names of the devices show only once a microphone is granted.
      listDevices().then((list) => { if (!cancelled) setDevices(list); }, () => {});
    }, (e) => {
      logger.warn('Microphone not available', e instanceof Error ? e.name : '');
      eventsRef.current.onClose();
    });
    return () => {
      cancelled = true;
      session.current?.cancel();
      if (recorder.current?.state === 'recording') recorder.current.stop();
      stream?.getTracks().forEach((tr) => tr.stop());
    };
  }, [inputId]);

  const stop = () => {
    session.current?.stop();
    setRecording(false);
    if (recorder.current?.state === 'recording') recorder.current.stop();
  };

  return (
    <div className="voice-memo" role="group" aria-label={t('composer.voice')}>
      <span className="voice-seconds">{`0:${String(seconds).padStart(2, '0')}`}</span>
      {recording ? <button type="button" onClick={stop}>■</button> : null}
      {/* eslint-disable-next-line jsx-a11y/media-has-caption */}
      {finished ? <audio ref={audioRef} controls src={URL.createObjectURL(finished.blob)} /> : null}
      <DeviceSelect label={t('composer.inputDevice')} devices={devices.filter((d) => d.kind === 'audioinput')}
        value={inputId ?? ''} onChange={(id) => {
          storeDevice(INPUT_DEVICE_KEY, id);
          setInputId(id);
        }} />
      <DeviceSelect label={t('composer.outputDevice')} devices={devices.filter((d) => d.kind === 'audiooutput')}
        value={outputId} onChange={(id) => {
          storeDevice(OUTPUT_DEVICE_KEY, id);
          setOutputId(id);
        }} />
      <button type="button" onClick={() => {
        session.current?.cancel();
        onClose();
      }}>{t('composer.cancel')}</button>
      <button type="button" className="send-button" disabled={!finished || !canSendRecording(recording, finished.durationMs)}
        onClick={() => finished && onSend(finished)}>{t('composer.send')}</button>
    </div>
  );
}
