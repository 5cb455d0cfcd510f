// The session's end: relogin, logout, resets, suspensions and the failed-login
// lock-out. Until each road is built it does the least that keeps the
// application consistent and logs that it ran.

#include "runtime/KorvoClientSdkPrivate.h"

#include "runtime/KorvoApplicationState.h"
#include "settings/KorvoSettingsSecrets.h"
#include "signin/KorvoLoginContext.h"

#include <QCoreApplication>
#include <QDebug>

void KorvoClientSdkPrivate::appLogout(bool isclosing, KorvoLoginMode::Mode, int exitCode)
{
    m_statusTimer.stop();
    m_housekeepingTimer.stop();
    logStateTransition(KorvoApplicationState::LOGOUT);
    endSession();
    cleanupTemporaryFiles(true);
    if (isclosing)
        QCoreApplication::exit(exitCode);
}

void KorvoClientSdkPrivate::appQuit()
{
    QCoreApplication::quit();
}

void KorvoClientSdkPrivate::endSession()
{
    // The settings key stays in memory only while a session may need it;
    // the next use reads it from the key storage again.
    KorvoSettingsSecrets::forgetSettingsKey();
}

void KorvoClientSdkPrivate::appLogout(bool isclosing, KorvoLoginMode::Mode mode, const QString &)
{
    qDebug() << "KorvoClientSdkPrivate::appLogout(message)";
    m_loggedIn = false;
    appLogout(isclosing, mode, 0);
}

bool KorvoClientSdkPrivate::slotReloginStart()
{
    qDebug() << "KorvoClientSdkPrivate::slotReloginStart()";
    return false;
}

void KorvoClientSdkPrivate::slotReloginDone(KorvoCore::KorvoLoginContext *ls)
{
    qDebug() << "KorvoClientSdkPrivate::slotReloginDone()";
    if (ls)
        ls->deleteLater();
}

void KorvoClientSdkPrivate::settingsReloginDone(KorvoCore::KorvoLoginContext *ls)
{
    qDebug() << "KorvoClientSdkPrivate::settingsReloginDone()";
    if (ls)
        ls->deleteLater();
}

void KorvoClientSdkPrivate::appAdminSettingsUpdate(uint)
{
    qDebug() << "KorvoClientSdkPrivate::appAdminSettingsUpdate()";
}

void KorvoClientSdkPrivate::appSetSuspendError()
{
    qDebug() << "KorvoClientSdkPrivate::appSetSuspendError()";
    m_suspendErrorPending = true;
}

void KorvoClientSdkPrivate::slotCloseSession()
{
    qDebug() << "KorvoClientSdkPrivate::slotCloseSession()";
    closeSession();
}

void KorvoClientSdkPrivate::closeSession()
{
    qDebug() << "KorvoClientSdkPrivate::closeSession()";
}

void KorvoClientSdkPrivate::closeSessionLater()
{
    qDebug() << "KorvoClientSdkPrivate::closeSessionLater()";
}

void KorvoClientSdkPrivate::suspendSignalProcessing(bool)
{
    qDebug() << "KorvoClientSdkPrivate::suspendSignalProcessing()";
}

void KorvoClientSdkPrivate::finishLogout(bool)
{
    qDebug() << "KorvoClientSdkPrivate::finishLogout()";
}

void KorvoClientSdkPrivate::appResetAccount(bool)
{
    qDebug() << "KorvoClientSdkPrivate::appResetAccount()";
    appLogout(false, KorvoLoginMode::LOGIN_RESET, 0);
}

void KorvoClientSdkPrivate::appResetDevice()
{
    qDebug() << "KorvoClientSdkPrivate::appResetDevice()";
    appLogout(false, KorvoLoginMode::LOGIN_RESET, 0);
}

void KorvoClientSdkPrivate::appAbortAndResetDevice()
{
    qDebug() << "KorvoClientSdkPrivate::appAbortAndResetDevice()";
    appResetDevice();
}

void KorvoClientSdkPrivate::slotResetAccountAndLogin(const QString &userid, const QString &pass)
{
    qDebug() << "KorvoClientSdkPrivate::slotResetAccountAndLogin()";
    resetAccountAndLogin(userid, pass);
}

void KorvoClientSdkPrivate::resetAccountAndLogin(const QString &, const QString &)
{
    qDebug() << "KorvoClientSdkPrivate::resetAccountAndLogin()";
}

void KorvoClientSdkPrivate::appAdminDeviceSuspend()
{
    qDebug() << "KorvoClientSdkPrivate::appAdminDeviceSuspend()";
}

void KorvoClientSdkPrivate::appAdminUserSuspend(KorvoCore::SBSessionError, const QString &)
{
    qDebug() << "KorvoClientSdkPrivate::appAdminUserSuspend()";
}

void KorvoClientSdkPrivate::slotSuspendCurrentDevice()
{
    qDebug() << "KorvoClientSdkPrivate::slotSuspendCurrentDevice()";
}

void KorvoClientSdkPrivate::appSwitchboardServiceState(KorvoCore::KorvoServiceState, KorvoCore::SBSessionStatus, const QString &,
                                                       qlonglong)
{
    qDebug() << "KorvoClientSdkPrivate::appSwitchboardServiceState()";
}

bool KorvoClientSdkPrivate::handleFailedLogin(const QString &, int)
{
    qDebug() << "KorvoClientSdkPrivate::handleFailedLogin()";
    return false;
}

void KorvoClientSdkPrivate::onSessionExpired()
{
    qDebug() << "KorvoClientSdkPrivate::onSessionExpired()";
}

void KorvoClientSdkPrivate::onReauthCompleted()
{
    qDebug() << "KorvoClientSdkPrivate::onReauthCompleted()";
    m_reauthPending = false;
}
