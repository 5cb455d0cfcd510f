#pragma once

#include "environment/EnvironmentMessaging.h"
#include "messageservice/KorvoMessageServiceHost.h"

#include <memory>

class EnvironmentMgr;
class KorvoRuntimeSendThreadHost;

namespace KorvoCore {

class KorvoCommitModel;
class KorvoMessageService;
class KorvoNotificationMgr;
class KorvoRuntimeInboxModel;
class KorvoRuntimeMessagePipeline;
class KorvoRuntimeNotificationLists;
class KorvoRuntimeResendHost;
class KorvoRuntimeSendEnvironment;
class KorvoSwitchboardService;

// The runtime's message service: it makes the service, answers what the
// service asks of the runtime (mode, MLS setting, switchboard and task
// service) and tells the environment manager that the service exists. The
// environment's network reset, MLS switches and data-retention updates reach
// the service here; the MLS switches are only logged, since this client has
// no MLS handler. The switchboard's received messages, drops, validation
// results, flushes and sync ends go to the commit worker in the order the
// link raised them (all queued from its one thread). The commit worker offers
// every committed message to the process-wide subscriber registry, whose
// routing reads and changes the records through the runtime's inbox model;
// the notification manager watches the conversations' message lists. The
// send worker's resend manager is answered here: its schedule is rebuilt when
// the worker logs in and emptied when it logs out; the send contexts ask
// the runtime's send environment, installed while this object lives.
class KorvoRuntimeMessageService : public KorvoMessageServiceHost, public EnvironmentMessaging
{
public:
    // Either may be null; the switchboard's hand-offs then go nowhere.
    KorvoRuntimeMessageService(EnvironmentMgr *environment, KorvoSwitchboardService *switchboard);
    ~KorvoRuntimeMessageService() override;

    KorvoMessageService *service() const { return m_service.get(); }
    // Lives as long as the service and watches the conversation list from the
    // start; the shell connects its pushNotification.
    KorvoNotificationMgr *notifications() const { return m_notifications.get(); }
    // The message managers and their registration; gone before the service.
    KorvoRuntimeMessagePipeline *pipeline() const { return m_pipeline.get(); }

    // KorvoMessageServiceHost
    int runtimeMode() const override;
    int mlsServiceSetting() const override;
    bool switchboardLoggedIn() const override;
    void taskServiceLogin() override;
    void setConvoBackupHeld(bool held) override;
    void setContactBackupHeld(bool held) override;
    void submitContactBackupIfNeeded() override;
    bool submitRequest(KorvoRequestContext *context) override;
    bool profiling() const override;
    // Queues the read-sync metrics event through the process's metrics
    // manager; nothing without one.
    void readSyncApplied(quint64 protoSize, int reports, int stale, qint64 elapsedMs) override;

    // EnvironmentMessaging: the read-receipt and typing managers answer the
    // rest once they exist.
    bool hasMessageService() const override;
    bool readReceiptInterfaceEnabled() const override { return false; }
    bool typingAllowedRemotely() const override { return false; }
    int applyReadReceiptConfig(const QJsonObject &, const QString &) override { return 0; }

private:
    void wireEnvironment();
    void wireSwitchboard(KorvoSwitchboardService *switchboard);
    void wireInbox(KorvoSwitchboardService *switchboard);
    void wireResends();
    void installSendEnvironment();

    EnvironmentMgr *m_environment = nullptr;
    // Used by the commit worker until the service has stopped it.
    std::unique_ptr<KorvoRuntimeInboxModel> m_inboxModel;
    std::unique_ptr<KorvoCommitModel> m_commitModel;
    std::unique_ptr<KorvoRuntimeNotificationLists> m_notificationLists;
    // Asked by the send worker until the service has stopped it.
    std::unique_ptr<KorvoRuntimeSendThreadHost> m_sendHost;
    // Asked by the send worker's resend manager until the service has stopped.
    std::unique_ptr<KorvoRuntimeResendHost> m_resendHost;
    // Asked by send contexts on any thread; uninstalled before the service
    // stops and destroyed after it.
    std::unique_ptr<KorvoRuntimeSendEnvironment> m_sendEnvironment;
    std::unique_ptr<KorvoMessageService> m_service;
    std::unique_ptr<KorvoNotificationMgr> m_notifications;
    std::unique_ptr<KorvoRuntimeMessagePipeline> m_pipeline;
};

} // namespace KorvoCore
