#pragma once

#include "messageservice/KorvoConvoBackupScheduler.h"
#include "messageservice/KorvoMessageTranslationStore.h"
#include "messageservice/KorvoOneToOneHost.h"
#include "messageservice/KorvoSubscriberSendPath.h"

#include <QPointer>

#include <memory>

class KorvoClientSettings;

namespace KorvoCore {

class KorvoEditMgr;
class KorvoMessageService;
class KorvoOneToOneMgr;
class KorvoRuntimeRoomRecoveryReplay;
class KorvoRuntimeSendCompletions;
class KorvoSendCompletions;

// The message managers the runtime makes, and what they ask of the runtime:
// the session of a conversation (the one signed-in session) and the hand-over
// of finished send contexts to the message service. The managers join the
// process-wide subscriber registry here and leave it again before they go.
// Confirmed sends reach their receivers through the commit worker's
// confirmation code (KorvoRuntimeSendCompletions).
// No backup request exists in this client yet, so a backup is only logged.
// It also answers the one-to-one manager (MLS switches, its user check to the
// task service, the resend manager) and deletes the translations that a
// content edit makes stale.
class KorvoRuntimeMessagePipeline : public KorvoSubscriberSendPath,
                                    public KorvoConvoBackupScheduler,
                                    public KorvoOneToOneHost,
                                    public KorvoMessageTranslationStore
{
public:
    // service may be null: send contexts are then refused and released.
    KorvoRuntimeMessagePipeline(KorvoMessageService *service, int runtimeMode, bool editsDisabled);
    ~KorvoRuntimeMessagePipeline() override;

    KorvoRuntimeMessagePipeline(const KorvoRuntimeMessagePipeline &) = delete;
    KorvoRuntimeMessagePipeline &operator=(const KorvoRuntimeMessagePipeline &) = delete;

    KorvoEditMgr *editMgr() const { return m_editMgr.get(); }
    KorvoOneToOneMgr *oneToOneMgr() const { return m_oneToOneMgr.get(); }
    KorvoSendCompletions *sendCompletions() const;
    // The automatic-resend preference switches the send worker's resend
    // manager, on the worker's thread; before its first login there is none.
    void followResendSetting(KorvoClientSettings *settings);

    // KorvoSubscriberSendPath
    KorvoSession *sessionFor(const KorvoConvo *convo) const override;
    const KorvoMessageSession *messageSessionFor(const KorvoConvo *convo) const override;
    void submitSendContext(KorvoSendContext *context, int flag) override;

    // KorvoConvoBackupScheduler
    void scheduleConvoBackup(const KorvoUserSession *session) override;

    // KorvoOneToOneHost
    bool mlsServiceEnabled() const override;
    bool mlsProtocolEnabled() const override;
    bool submitRequest(KorvoRequestContext *context) override;
    KorvoMessageResendMgr *resendManager() const override;

    // KorvoMessageTranslationStore
    bool deleteTranslation(qint32 messageRowId) override;

private:
    // Guarded: the runtime may end the service (and its workers) before the
    // pipeline, and the pipeline's destructor must then leave it alone.
    QPointer<KorvoMessageService> m_service;
    std::unique_ptr<KorvoOneToOneMgr> m_oneToOneMgr;
    std::unique_ptr<KorvoEditMgr> m_editMgr;
    std::unique_ptr<KorvoRuntimeSendCompletions> m_completions;
    // Replays recovery responses for the one-to-one manager while it stands
    // in for the room manager.
    std::unique_ptr<KorvoRuntimeRoomRecoveryReplay> m_recoveryReplay;
};

} // namespace KorvoCore
