#include "runtime/KorvoRuntimeSwitchboardHost.h"

#include "messaging/KorvoAccount.h"
#include "messaging/KorvoAccountSessionView.h"
#include "runtime/KorvoRuntime.h"
#include "runtime/KorvoRuntimeOutboxLookup.h"
#include "runtime/KorvoRuntimeSwitchboardClock.h"
#include "session/KorvoSession.h"
#include "settings/KorvoSettings.h"

using KorvoCore::KorvoAccount;
using KorvoCore::KorvoRuntime;

namespace {

constexpr int kAlpha = 0;
constexpr int kBeta = 1;
constexpr int kProduction = 3;

} // namespace

void KorvoRuntimeSwitchboardHost::setAccount(KorvoAccount *account)
{
    QMutexLocker lock(&m_mutex);
    m_account = account;
}

void KorvoRuntimeSwitchboardHost::setAccountOf(KorvoCore::KorvoSession *session)
{
    // A session without an account record (the mock's) leaves the account
    // that was set before.
    auto *view = session ? dynamic_cast<KorvoCore::KorvoAccountSessionView *>(session->account()) : nullptr;
    if (view && view->record())
        setAccount(view->record());
}

qint64 KorvoRuntimeSwitchboardHost::lastServerMSN() const
{
    QMutexLocker lock(&m_mutex);
    return m_account ? m_account->lastServerMSN.load() : KorvoSwitchboardHost::lastServerMSN();
}

qint64 KorvoRuntimeSwitchboardHost::nextClientMSN() const
{
    QMutexLocker lock(&m_mutex);
    return m_account ? m_account->nextClientMSN.load() : KorvoSwitchboardHost::nextClientMSN();
}

qint64 KorvoRuntimeSwitchboardHost::nextExpectedClientMSN() const
{
    QMutexLocker lock(&m_mutex);
    return m_account ? m_account->nextExpectedClientMSN.load() : KorvoSwitchboardHost::nextExpectedClientMSN();
}

bool KorvoRuntimeSwitchboardHost::setNextClientMSN(qint64 msn)
{
    QMutexLocker lock(&m_mutex);
    return m_account ? m_account->setNextClientMSN(msn) : KorvoSwitchboardHost::setNextClientMSN(msn);
}

bool KorvoRuntimeSwitchboardHost::setNextExpectedClientMSN(qint64 msn)
{
    QMutexLocker lock(&m_mutex);
    return m_account ? m_account->setNextExpectedClientMSN(msn) : KorvoSwitchboardHost::setNextExpectedClientMSN(msn);
}

KorvoCore::KorvoOutbox *KorvoRuntimeSwitchboardHost::outboxForClientMsn(qint64 clientMsn) const
{
    return KorvoRuntimeOutboxLookup::find(clientMsn);
}

bool KorvoRuntimeSwitchboardHost::socketDiagnostics() const
{
    return KorvoSettings::switchboardDiagnostics(KorvoSettings::instance());
}

bool KorvoRuntimeSwitchboardHost::protocolTracing() const
{
    const int environment = KorvoRuntime::environment();
    return (environment == kAlpha || environment == kBeta)
        && KorvoSettings::developerLogging(KorvoSettings::instance());
}

bool KorvoRuntimeSwitchboardHost::profiling() const
{
    return KorvoRuntime::environment() != kProduction;
}

bool KorvoRuntimeSwitchboardHost::latencyDebug() const
{
    return KorvoRuntime::environment() == kAlpha && KorvoRuntime::analyticsDebugMode();
}

int KorvoRuntimeSwitchboardHost::clientType() const
{
    return KorvoRuntime::clientType();
}

int KorvoRuntimeSwitchboardHost::runtimeMode() const
{
    return KorvoRuntime::runtimeMode();
}

qint64 KorvoRuntimeSwitchboardHost::appClockSecond() const
{
    return KorvoRuntimeSwitchboardClock::currentSecond();
}
