import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { logger } from '../../utils/logger';
import { canSendRecording, VoiceMemoSession } from './voiceMemo';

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

/** Records a voice memo on the default input once the microphone is granted; plays it back before sending. */
export function VoiceMemoRecorder({ onSecond, onAlert, onSend, onClose }: Props) {
  const { t } = useTranslation();
  const [seconds, setSeconds] = useState(0);
  const [finished, setFinished] = useState<FinishedRecording>();
  const [recording, setRecording] = useState(false);
  const session = useRef<VoiceMemoSession>();
  const recorder = useRef<MediaRecorder>();
  const chunks = useRef<Blob[]>([]);
  const eventsRef = useRef({ onSecond, onAlert, onClose });
  eventsRef.current = { onSecond, onAlert, onClose };

  useEffect(() => {
    let stream: MediaStream | undefined;
    let cancelled = false;
    navigator.mediaDevices?.getUserMedia({ audio: true }).then((s) => {
      if (cancelled) {
        s.getTracks().forEach((tr) => tr.stop());
        return;
      }
      stream = s;
      const mr = new MediaRecorder(s);
      recorder.current = mr;
      mr.ondataavailable = (e) => chunks.current.push(e.data);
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
          mr.onstop = () => setFinished({ blob: new Blob(chunks.current, { type: mr.mimeType }), durationMs });
        },
      });
      session.current = voice;
      mr.start();
      voice.start();
      setRecording(true);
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
  }, []);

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
      {finished ? <audio controls src={URL.createObjectURL(finished.blob)} /> : null}
      <button type="button" onClick={() => {
        session.current?.cancel();
        onClose();
      }}>{t('composer.cancel')}</button>
      <button type="button" className="send-button" disabled={!finished || !canSendRecording(recording, finished.durationMs)}
        onClick={() => finished && onSend(finished)}>{t('composer.send')}</button>
    </div>
  );
}
