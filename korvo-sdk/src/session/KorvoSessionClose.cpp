// Close, detach and the start with the server's time of KorvoSession.

#include "session/KorvoSession.h"

#include "database/KorvoDBAdapter.h"
#include "database/KorvoDBCaches.h"
#include "session/KorvoKeyPairFactory.h"
#include "session/KorvoSessionClock.h"
#include "session/KorvoSessionHooks.h"
#include "session/KorvoSessionState.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDeadlineTimer>
#include <QThread>

#include <atomic>

namespace KorvoCore {

namespace {

std::atomic<bool> closeRunning{false};
std::atomic<qint64> waitLimitMs{KorvoSession::closeWaitLimit.count()};

struct CloseGuard
{
    ~CloseGuard() { closeRunning.store(false); }
};

} // namespace

bool KorvoSession::waitForServices()
{
    QDeadlineTimer deadline(std::chrono::milliseconds(waitLimitMs.load()));
    while (loggedInServiceCount() != 0) {
        if (deadline.hasExpired()) {
            qWarning().noquote() << "SESSION SERVICE: Gave up waiting for the services still registered:"
                                 << dumpServices().replace(QStringLiteral("\t\tACTIVE\n"),
                                                           QStringLiteral(" "));
            return false;
        }
        QThread::yieldCurrentThread();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

void KorvoSession::setCloseWaitLimit(std::chrono::milliseconds limit)
{
    waitLimitMs.store(limit.count());
}

bool KorvoSession::closeActiveSession()
{
    // The wait below processes events, so a second close could start inside
    // the first one; it is refused.
    if (closeRunning.exchange(true)) {
        qWarning() << "SESSION SERVICE: A close is already in progress, ignoring.";
        return false;
    }
    CloseGuard guard;
    KorvoSessionState::setSessionClosed(true);
    KorvoSessionState::setSessionClosingInProgress(true);
    KorvoSession *session = KorvoSessionState::activeSession();
    if (!session) {
        qWarning() << "SESSION SERVICE: Attempting to close session that has been previously closed, ignoring.";
        return false;
    }

    KorvoSessionHooks *serviceHooks = hooks();
    serviceHooks->logoutFrontServices(session);
    KorvoKeyPairFactory::shutdown();
    session->m_contactManager.reset();
    serviceHooks->logoutBackServices(session);

    if (waitForServices())
        qInfo() << "SESSION SERVICE: All registered services have logged off or shutdown";

    if (KorvoSessionClock *appClock = clock(); appClock && appClock->exists())
        appClock->stopAndDestroy();
    KorvoDBCaches::emptyAll();
    KorvoSessionState::unregisterSession(session->identifier());
    KorvoSessionState::clearActiveKeys();
    delete session;
    KorvoSessionState::setActiveSession(nullptr);
    serviceHooks->resetPolicyAfterClose();
    KorvoDBAdapter::closeDB();
    KorvoSessionState::setSessionClosingInProgress(false);
    qInfo() << "SESSION SERVICE: Closed session";
    return true;
}

void KorvoSession::detachActiveSession()
{
    if (KorvoSession *session = KorvoSessionState::activeSession())
        KorvoSessionState::unregisterSession(session->identifier());
    KorvoSessionState::clearActiveKeys();
}

void KorvoSession::startWithServerTime(KorvoSession *session, qint64 serverTime)
{
    KorvoSessionClock *appClock = clock();
    if (appClock && !appClock->exists())
        appClock->create(serverTime);
    else if (appClock)
        appClock->setCurrentTime(serverTime);
    KorvoKeyPairFactory::start(session);
    if (appClock)
        appClock->startTimer();
}

} // namespace KorvoCore
