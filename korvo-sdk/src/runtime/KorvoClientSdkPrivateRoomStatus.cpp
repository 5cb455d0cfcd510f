// The room status and recovery request the private part submits once the
// switchboard reports the end of the session sync.
#include "runtime/KorvoClientSdkPrivate.h"

#include "messageservice/KorvoRoomStatusAndRecoveryContext.h"
#include "runtime/KorvoApplicationState.h"
#include "runtime/KorvoRuntime.h"
#include "session/KorvoSession.h"

#include <QDebug>

namespace {

// A first log-in asks every unsynced room at once; later ones only retry the
// rooms asked within the last two days.
constexpr int kFirstLoginWindowSecs = 0;
constexpr int kLaterWindowSecs = 172800;
constexpr int kLaterDelayMs = 5000;

} // namespace

void KorvoClientSdkPrivate::scheduleRoomStatusAndRecovery(bool firstLogin)
{
    if (firstLogin) {
        submitRoomStatusAndRecovery(kFirstLoginWindowSecs);
        return;
    }
    if (!m_activeSession)
        return;
    // The delay runs for this session only: a logout clears the active
    // session (a closed session is gone) and a new log-in makes another, so
    // a late tick finds them different and submits nothing; nor does one
    // during or after a logout. A second sync end restarts the delay.
    m_roomStatusSession = m_activeSession;
    if (!m_roomStatusTimer) {
        m_roomStatusTimer = new QTimer(this);
        m_roomStatusTimer->setSingleShot(true);
        connect(m_roomStatusTimer, &QTimer::timeout, this, [this] {
            const bool sameSession = m_roomStatusSession && m_roomStatusSession == m_activeSession;
            m_roomStatusSession.clear();
            const bool signedOut = m_loggingOut || m_applicationState == KorvoApplicationState::LOGOUT
                                   || m_applicationState == KorvoApplicationState::QUIT;
            if (sameSession && !signedOut)
                submitRoomStatusAndRecovery(kLaterWindowSecs);
        });
    }
    m_roomStatusTimer->start(kLaterDelayMs);
}

bool KorvoClientSdkPrivate::submitRoomStatusAndRecovery(int recoveryWindowSecs)
{
    auto *context = new KorvoCore::KorvoRoomStatusAndRecoveryContext(m_activeSession.data(), recoveryWindowSecs, 0);
    if (!KorvoCore::KorvoRuntime::taskService()) {
        qWarning().noquote() << context->typeName() + QStringLiteral(": not submitted, no task service.");
        delete context;
        return false;
    }
    // A logged-out task service lets the auto-delete context go itself.
    context->autoDelete = true;
    return KorvoCore::KorvoRuntime::submitRequest(context, true, 0);
}
