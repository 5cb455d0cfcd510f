import { useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useDispatch, useSelector, useStore } from 'react-redux';
import type { AppDispatch, AppStore, RootState } from '../../store/store';
import { composerActions, ReplyOrEdit } from '../../store/slices/composer';
import * as s from '../../store/slices/simpleSlices';
import { useServices } from '../../app/AppContext';
import { logger } from '../../utils/logger';
import { durationParts, shownBurnOnRead, shownExpiry } from '../../utils/convoTimers';
import type { NodeJSON } from '../../utils/tiptap/docTypes';
import { ComposeBox, ComposeBoxHandle } from './ComposeBox';
import type { PreparedMessage } from './prepareMessage';
import { mentionsApply, MemberLike } from './suggestions';
import { TypingReporter } from './TypingReporter';
import { FinishedRecording, VoiceMemoRecorder } from './VoiceMemoRecorder';
import { audioBase64 } from './voiceMemo';

function isBlankDoc(doc: NodeJSON): boolean {
  return !(doc.content ?? []).some((b) => (b.content?.length ?? 0) > 0 || b.type !== 'paragraph');
}

/** The composer of the open conversation: drafts, replies and edits, typing reports and sending. */
export function ConvoInputContainer({ vgroupId }: { vgroupId: string }) {
  const { t } = useTranslation();
  const dispatch = useDispatch<AppDispatch>();
  const store = useStore() as AppStore;
  const { channel, modals } = useServices();
  const convo = useSelector((st: RootState) => st.convos.convos[vgroupId]);
  const replyOrEdit = useSelector((st: RootState) => st.composer.replyOrEdit);
  const staged = useSelector((st: RootState) => st.stagedFiles.files);
  const users = useSelector((st: RootState) => st.users.byId);
  const selfHash = useSelector((st: RootState) => st.identity.self?.idHash ?? '');
  const settings = useSelector((st: RootState) => st.settings.values);
  const box = useRef<ComposeBoxHandle>(null);
  const inCall = useSelector((st: RootState) => st.calls.inCall);
  const quickResponses = useSelector((st: RootState) => st.account.quickResponses);
  const [voiceOpen, setVoiceOpen] = useState(false);
  const [boxEmpty, setBoxEmpty] = useState(true);
  const previous = useRef<string | undefined>();

  const reporter = useMemo(() => new TypingReporter((activity) => {
    channel.bridge.call('sendTypingActivity', { activity }).catch(() => {});
  }), [channel]);

  const members: MemberLike[] | undefined = useMemo(() => {
    if (!convo || !mentionsApply(convo.type, convo.members.length)) return undefined;
    return convo.members.map((m) => ({
      idHash: m.idHash, name: m.name, email: users[m.idHash]?.id ?? m.id, isBot: users[m.idHash]?.isBot, isSelf: m.idHash === selfHash,
    }));
  }, [convo, users, selfHash]);

  // Leaving a conversation saves its draft; entering one restores its own.
  useEffect(() => {
    const handle = box.current;
    const left = previous.current;
    if (handle && left && left !== vgroupId) {
      const content = handle.getJSON();
      const state = store.getState().composer.replyOrEdit;
      if (isBlankDoc(content) && !state) dispatch(composerActions.draftRemoved(left));
      else dispatch(composerActions.draftSaved({ vgroupId: left, draft: { content, replyOrEdit: state } }));
      handle.clearContent();
    }
    previous.current = vgroupId;
    const draft = store.getState().composer.drafts[vgroupId];
    dispatch(composerActions.replyOrEditSet(draft?.replyOrEdit));
    dispatch(s.stagedFiles.actions.patch({ files: [] }));
    if (handle) {
      if (draft) {
        reporter.draftRestored();
        handle.setContent(draft.content);
      }
      // Undo never reaches back into another conversation or behind the restored draft.
      handle.clearHistory();
      handle.focus('end');
      setBoxEmpty(handle.isEmpty());
    }
    setVoiceOpen(false);
  }, [vgroupId, dispatch, store, reporter]);

  // Starting an edit fills the box with the message's text unless a draft exists.
  const editing = replyOrEdit?.type === 'edit' || replyOrEdit?.type === 'editCaption';
  const startedEdit = useRef<ReplyOrEdit | undefined>();
  useEffect(() => {
    if (!editing || startedEdit.current === replyOrEdit) return;
    startedEdit.current = replyOrEdit;
    if (store.getState().composer.drafts[vgroupId]) return;
    const message = store.getState().convos.messages[vgroupId]?.messages.find((m) => m.msgId === replyOrEdit!.msgId);
    if (!message) return;
    box.current?.setContent(replyOrEdit!.type === 'edit' ? message.text : message.fileComment);
    box.current?.focus('end');
  }, [editing, replyOrEdit, store, vgroupId]);

  const cannotSend = Boolean(convo?.members.some((m) => m.isUnauthorized));
  const timers = {
    convoExpiry: convo?.expiry ?? 0, convoBurnOnRead: convo?.burnOnRead ?? 0,
    networkMaxExpiry: Number(settings.maxMessageTtl ?? 0), networkMaxBurnOnRead: Number(settings.maxMessageBOR ?? 0),
  };
  const duration = (ms: number) => {
    const { unit, count } = durationParts(ms);
    return t(`duration.${unit}`, { count });
  };
  const bor = shownBurnOnRead(timers);
  const expiry = shownExpiry(timers);
  const placeholder = settings.canSendMessages === false ? t('composer.noPermission')
    : settings.crossBoundary === true ? t('composer.cui')
      : bor > 0 ? t('composer.burnOnRead', { expireIn: duration(bor) })
        : expiry > 0 ? t('composer.expires', { expireIn: duration(expiry) })
          : t('composer.placeholder');

  const clearState = () => {
    dispatch(composerActions.replyOrEditSet(undefined));
    dispatch(composerActions.draftRemoved(vgroupId));
  };
  const call = (method: string, arg: Record<string, unknown>) => channel.bridge.call(method, arg)
    .catch((e) => logger.error(`${method} failed`, e));

  const send = ({ message, mentions }: PreparedMessage) => {
    if (!vgroupId) {
      logger.info('No conversation to send message to');
      return;
    }
    const replyTo = replyOrEdit?.type === 'reply' ? replyOrEdit.msgId : '';
    if (staged.length > 0) {
      const caption = message.trim();
      const ids = staged.map((_f, i) => i);
      if (ids.length === 1) {
        call('sendStagedFiles', { vgroupId, ids, comment: caption, replyTo });
      } else if (caption) {
        call('sendTextMessage', { message: caption, vgroupId, replyTo, edit: '', mentions });
        call('sendStagedFiles', { vgroupId, ids, comment: '', replyTo: '' });
      } else {
        call('sendStagedFiles', { vgroupId, ids, comment: '', replyTo });
      }
      dispatch(s.stagedFiles.actions.patch({ files: [] }));
      clearState();
      return;
    }
    if (!message.trim()) return;
    if (replyOrEdit?.type === 'editCaption') {
      call('editFileCaption', { vgroupId, messageId: replyOrEdit.msgId, caption: message });
      clearState();
      return;
    }
    if (cannotSend) return;
    call('sendTextMessage', {
      message, vgroupId, replyTo, edit: replyOrEdit?.type === 'edit' ? replyOrEdit.msgId : '', mentions,
    });
    clearState();
  };

  const sendVoice = async (recording: FinishedRecording) => {
    const maxUpload = Number(settings.maxUploadSize ?? 0);
    if (maxUpload > 0 && recording.blob.size > maxUpload) {
      modals.openAlert(t('composer.uploadTooLargeTitle'), t('composer.uploadTooLarge', { size: maxUpload }));
      return;
    }
    setVoiceOpen(false);
    call('sendVoiceMessage', { audioData: await audioBase64(recording.blob), recordingLength: recording.durationMs, vgroupId });
  };
  const filesEnabled = settings.filesEnabled !== false;
  const locationEnabled = settings.locationEnabled === true;

  const replyName = replyOrEdit?.type === 'reply'
    ? store.getState().convos.messages[vgroupId]?.messages.find((m) => m.msgId === replyOrEdit.msgId)?.senderName ?? ''
    : '';
  return (
    <div className="convo-input">
      {replyOrEdit ? (
        <div className="reply-or-edit">
          <span>{replyOrEdit.type === 'reply' ? t('composer.replyingTo', { name: replyName })
            : t(replyOrEdit.type === 'edit' ? 'composer.editing' : 'composer.editingCaption')}</span>
          <button type="button" onClick={() => {
            if (replyOrEdit.type !== 'reply') {
              box.current?.clearContent();
              dispatch(composerActions.draftRemoved(vgroupId));
            }
            dispatch(composerActions.replyOrEditSet(undefined));
          }}>{t('composer.cancel')}</button>
        </div>
      ) : null}
      {staged.length > 0 ? <div className="staged-files">{t('composer.stagedFiles', { count: staged.length })}</div> : null}
      {voiceOpen ? (
        <VoiceMemoRecorder onClose={() => setVoiceOpen(false)} onSend={(r) => { sendVoice(r).catch((e) => logger.error(e)); }}
          onSecond={(n) => { if (n > 0) channel.bridge.call('sendTypingActivity', { activity: 'voice' }).catch(() => {}); }}
          onAlert={(title, body) => modals.openAlert(t(title), t(body))} />
      ) : null}
      {filesEnabled && boxEmpty && !voiceOpen && staged.length === 0 ? (
        <button type="button" className="voice-button" aria-label={t('composer.voice')} onClick={() => {
          if (inCall) modals.openAlert(t('composer.voiceDisabledTitle'), t('composer.voiceDisabled'));
          else setVoiceOpen(true);
        }}>🎤</button>
      ) : null}
      <ComposeBox ref={box} placeholder={placeholder} members={members} hasStaged={staged.length > 0}
        disabled={settings.canSendMessages === false || voiceOpen}
        userIdOf={(id) => users[id]?.id ?? convo?.members.find((m) => m.idHash === id)?.id}
        onSubmit={send}
        onChange={(isEmpty) => {
          setBoxEmpty(isEmpty);
          reporter.changed(isEmpty, editing);
        }}
        onPasteTooLarge={() => modals.openAlert(t('composer.maxInputTitle'), t('composer.maxInputBody'))}
        onPasteImage={() => {
          if (cannotSend) return;
          channel.uiBridge.call<boolean>('clipboardHasImage').then((has) => {
            if (has === true) channel.sendUiAction('pasteImage');
          }, (e) => logger.error('clipboardHasImage failed', e));
        }}
        onChooseFile={filesEnabled ? () => { channel.sendUiAction('uploadFile', { vgroupId }).catch(() => {}); } : undefined}
        onShareLocation={locationEnabled ? () => { channel.sendUiAction('shareLocation', { vgroupId }).catch(() => {}); } : undefined}
        quickResponses={quickResponses}
        askLink={(text, link) => modals.open<{ text: string; link: string }>('AddLinkModal', { text, link })} />
    </div>
  );
}
