#pragma once

#include "switchboard/KorvoSwitchboardHost.h"

#include <QMutex>
#include <QPointer>

namespace KorvoCore {
class KorvoAccount;
class KorvoSession;
} // namespace KorvoCore

// The runtime's answers to the switchboard link: the message numbers of the
// signed-in account and the switches the settings and start values hold.
// The link asks from its own thread; the account is set on the GUI thread at
// log-on, so the pointer is guarded.
class KorvoRuntimeSwitchboardHost : public KorvoCore::KorvoSwitchboardHost
{
public:
    // The account whose numbers the link reads; null: the fallback numbers.
    void setAccount(KorvoCore::KorvoAccount *account);
    // The session's account record, when the session holds one; otherwise
    // the account stays as it was.
    void setAccountOf(KorvoCore::KorvoSession *session);

    qint64 lastServerMSN() const override;
    qint64 nextClientMSN() const override;
    qint64 nextExpectedClientMSN() const override;
    // Stored on the account (and in its database row) so the numbers
    // survive a restart; without an account the fallback numbers move.
    bool setNextClientMSN(qint64 msn) override;
    bool setNextExpectedClientMSN(qint64 msn) override;
    KorvoCore::KorvoOutbox *outboxForClientMsn(qint64 clientMsn) const override;
    bool socketDiagnostics() const override;
    bool protocolTracing() const override;
    bool profiling() const override;
    bool latencyDebug() const override;
    int clientType() const override;
    // The start value: mode 2 writes no per-download line.
    int runtimeMode() const override;
    // The application clock's second (KorvoRuntimeSwitchboardClock).
    qint64 appClockSecond() const override;

private:
    mutable QMutex m_mutex;
    QPointer<KorvoCore::KorvoAccount> m_account;
};
