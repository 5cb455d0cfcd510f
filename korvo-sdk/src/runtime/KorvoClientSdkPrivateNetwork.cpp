// The login's road after the first network configuration: the database load
// and the switchboard log-on.

#include "runtime/KorvoClientSdkPrivate.h"

#include "dbservice/KorvoDatabaseLoadContext.h"
#include "runtime/KorvoClientSDKAbstractUI.h"
#include "runtime/KorvoRuntime.h"
#include "session/KorvoSession.h"
#include "session/KorvoSessionState.h"
#include "settings/KorvoSettings.h"

#include <QDebug>

void KorvoClientSdkPrivate::continueFirstNetworkConfig()
{
    if (m_passwordChangedElsewhere) {
        emit signalPasswordChangeReceived();
        m_passwordChangedElsewhere = false;
    }
    if (KorvoSettings *settings = KorvoSettings::instance())
        KorvoSettings::resetFailedLoginAttempts(settings);
    m_initialNetworkConfigPending = false;
    if (m_deviceSyncAfterRegistration && !KorvoSettings::hasSsoNetworkId(KorvoSettings::instance()))
        qWarning() << "Non-SSO device sync skipped: the device sync flow is not available";
    loadDatabase();
}

void KorvoClientSdkPrivate::loadDatabase()
{
    KorvoCore::KorvoRuntime::benchmarkPostLogin(false);
    KorvoCore::KorvoSession *session = KorvoCore::KorvoSessionState::activeSession();
    auto *load = new KorvoCore::KorvoDatabaseLoadContext(session, nullptr, nullptr, false, false);
    connect(load, &KorvoCore::KorvoDatabaseLoadContext::signalRequestCompleted, this,
            [this](KorvoCore::KorvoDatabaseLoadContext *context) {
                // A failed load without a device restore continues like a
                // successful one.
                context->deleteLater();
                activateSession();
            },
            Qt::QueuedConnection);
    if (!KorvoCore::KorvoRuntime::databaseService()) {
        qCritical() << "DATABASE LOAD: the database service did not take the load";
        delete load;
        activateSession();
        return;
    }
    // A service that refuses the load still completes it, through the
    // handler above: the load is released and the session activated once.
    if (!KorvoCore::KorvoRuntime::databaseRequest(load, false))
        qCritical() << "DATABASE LOAD: the database service did not take the load";
}

void KorvoClientSdkPrivate::connectSwitchboard()
{
    applyMapsApiKey();
    if (!m_housekeepingTimer.isActive() && m_activeSession)
        m_housekeepingTimer.start();
    KorvoCore::KorvoSession *session = m_activeSession.data();
    if (!session)
        return;
    const bool presence = KorvoSettings::instance()
        && KorvoSettings::instance()->value(QStringLiteral("presence"), true).toBool();
    KorvoCore::KorvoRuntime::switchboardLogin(session, KorvoCore::KorvoSessionState::activeUserIdHash(),
                                              KorvoCore::KorvoSessionState::activeAppId(), session->switchboardToken,
                                              session->networkId(), presence);
}
