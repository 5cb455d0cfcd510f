#pragma once

#include "messageservice/KorvoResendHost.h"

namespace KorvoCore {

class KorvoMessageResendMgr;
class KorvoMessageService;
class KorvoSubscriberSendPath;

// The runtime's answer to what the resend manager asks: the automatic-resend
// settings, the application clock, the commit worker's state, the stored
// failed rows and the cached conversations and messages. A resend builds the
// resend form of a send context for the stored message and hands it to the
// message pipeline's send path, the road the edit manager's sends take.
class KorvoRuntimeResendHost : public KorvoResendHost
{
public:
    // Neither is owned; both outlive the manager's use of this host.
    KorvoRuntimeResendHost(KorvoMessageService *service, KorvoSubscriberSendPath *sendPath);

    // The host of the running message service, for resends the user asks
    // for; null when there is none.
    static KorvoRuntimeResendHost *installed();
    static void setInstalled(KorvoRuntimeResendHost *host);

    // Gives the send worker's manager this host, then rebuilds its schedule
    // from the stored messages (log-in) or empties it and stops its watchdog
    // (log-out). Runs on the send worker's thread, which owns the manager.
    void followWorkerState(KorvoMessageResendMgr *manager, int state);
    // The same for the send worker of the service this host answers.
    void followSendWorkerState(int state);

    bool autoResendEnabled() const override;
    int resendPeriodMinutes() const override;
    qint64 appClockSeconds() const override;
    bool isClientOnline() const override;
    bool resendMessage(KorvoMessage *message) override;
    QList<QPair<QString, QString>> failedRows(qint64 bound, bool olderThan) const override;
    KorvoConvo *convoFor(const QString &vGroupID) const override;
    KorvoMessage *messageFor(KorvoConvo *convo, const QString &tMsgID) const override;
    void queueSendCompletedMetric(KorvoMessage *message) const override;
    void rekeyMessage(KorvoMessage *message) const override;

private:
    KorvoMessageService *m_service = nullptr;    // not owned
    KorvoSubscriberSendPath *m_sendPath = nullptr; // not owned
};

} // namespace KorvoCore
