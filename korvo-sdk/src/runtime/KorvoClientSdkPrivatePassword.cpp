// The password change of the signed-in user: a registration of the account's
// keys under the new password (ended after the register check), then the
// change request. The new device salt and key file are written aside and
// replace the current ones only once the server accepted the change, so an
// interrupted change leaves the old password opening the data.

#include "runtime/KorvoClientSdkPrivate.h"

#include "database/KorvoDBAdapter.h"
#include "runtime/KorvoAppContextHelpers.h"
#include "runtime/KorvoRuntime.h"
#include "runtime/KorvoRuntimeRegistrationFacts.h"
#include "session/KorvoSession.h"
#include "session/KorvoSessionState.h"
#include "settings/KorvoSettings.h"
#include "settings/KorvoSettingsSecrets.h"
#include "signin/KorvoDeviceSaltStage.h"
#include "signin/KorvoRegisterUserContext.h"
#include "transport/KorvoChangePasswordContext.h"

#include <QDebug>

namespace {

constexpr int kOldPasswordKey = 3;
constexpr int kNewPasswordKey = 17;

void discardStagedKeys()
{
    KorvoCore::KorvoDeviceSaltStage::discard();
    KorvoDBAdapter::discardStagedDBKeyFile();
}

} // namespace

void KorvoClientSdkPrivate::appChangePasswordStart(const QString &oldPwd, const QString &newPwd)
{
    if (oldPwd == newPwd) {
        emit signalChangePasswordCompleted(false, tr("The new password must be different from the old password"),
                                           false);
        return;
    }
    KorvoCore::KorvoRegisterUserContext::Options options;
    options.eUsername = KorvoCore::KorvoSessionState::activeUserName();
    options.transactionId = QStringLiteral("UNUSED");
    options.passwordChange = true;
    auto *registration = new KorvoCore::KorvoRegisterUserContext(
        KorvoCore::KorvoSessionState::activeUserName(), oldPwd, newPwd, KorvoCore::KorvoSession::deviceIdentifier(),
        KorvoAppContext::deviceDescription(), options, KorvoRuntimeRegistrationFacts::runtimeFacts());
    registration->setValue(kOldPasswordKey, oldPwd);
    registration->setValue(kNewPasswordKey, newPwd);
    connect(registration,
            qOverload<KorvoCore::KorvoRegisterUserContext *>(&KorvoCore::KorvoRegisterUserContext::signalRequestCompleted),
            this, &KorvoClientSdkPrivate::slotChangePWRegCheckDone, Qt::QueuedConnection);
    if (!KorvoCore::KorvoRuntime::submitRequest(registration, false, 0)) {
        registration->deleteLater();
        emit signalChangePasswordCompleted(false, QStringLiteral("Internal Failure"), false);
    }
}

void KorvoClientSdkPrivate::slotChangePWRegCheckDone(KorvoCore::KorvoRegisterUserContext *c)
{
    if (!c)
        return;
    c->deleteLater();
    if (c->apiStatus != 0 || c->result != 1) {
        emit signalChangePasswordCompleted(false, QStringLiteral("Internal Failure"), false);
        return;
    }
    const QString oldPwd = c->value(kOldPasswordKey).toString();
    const QString newPwd = c->value(kNewPasswordKey).toString();
    const QByteArray salt = c->newDeviceSalt();
    const QByteArray material = c->newPasswordKeyMaterial(newPwd);
    // The server compares the new password's check at the next register
    // check: the change carries it, not the current password's.
    const QByteArray maskHash = c->passwordKeyHashFor(newPwd);
    const QString writeFailure = tr("There was a problem writing device encryption information");
    const bool staged = (salt.isEmpty() || KorvoCore::KorvoDeviceSaltStage::stage(salt))
                        && !KorvoDBAdapter::stageDBKeyFile(material, newPwd).isEmpty();
    if (!staged) {
        discardStagedKeys();
        qCritical().noquote() << QStringLiteral(": Failed, Error = ") + writeFailure;
        emit signalChangePasswordCompleted(false, writeFailure, false);
        return;
    }
    auto *change = new KorvoCore::KorvoChangePasswordContext(KorvoCore::KorvoSessionState::activeSession(), oldPwd,
                                                             newPwd, c->registrationKeyData(), maskHash);
    connect(change, &KorvoCore::KorvoChangePasswordContext::signalRequestCompleted, this,
            &KorvoClientSdkPrivate::slotChangePasswordDone, Qt::QueuedConnection);
    if (!KorvoCore::KorvoRuntime::submitRequest(change, false, 0)) {
        change->deleteLater();
        discardStagedKeys();
        emit signalChangePasswordCompleted(false, QStringLiteral("Internal Failure"), false);
    }
}

void KorvoClientSdkPrivate::slotChangePasswordDone(KorvoCore::KorvoChangePasswordContext *c)
{
    if (!c)
        return;
    c->deleteLater();
    bool success = c->apiStatus == 0 && c->result == 1;
    QString message = c->errorText;
    const int apiStatus = c->apiStatus;
    if (success) {
        // The key file first: with it the new password opens the data; the
        // salt it was made with is the device's salt unless a new one came.
        const bool keyFileKept = KorvoDBAdapter::commitStagedDBKeyFile();
        const bool saltKept = keyFileKept
                              && (!KorvoCore::KorvoDeviceSaltStage::isStaged() || KorvoCore::KorvoDeviceSaltStage::commit());
        if (!keyFileKept || !saltKept) {
            success = false;
            message = tr("There was a problem writing device encryption information");
            qCritical().noquote() << QStringLiteral(": Failed, Error = ") + message;
        }
    } else {
        discardStagedKeys();
    }
    int attempts = 0;
    if (KorvoSettings *settings = KorvoSettings::instance()) {
        if (success) {
            KorvoSettingsSecrets::clearRememberedPassword();
            KorvoSettings::resetFailedLoginAttempts(settings);
        } else if (apiStatus == 13 || apiStatus == 14) {
            attempts = KorvoSettings::incrementFailedLoginAttempts(settings);
        }
    }
    if (attempts > 2 || apiStatus == 14)
        emit signalChangePasswordCompleted(success, tr("Invalid password attempts has been exceeded"), true);
    else
        emit signalChangePasswordCompleted(success, message, false);
}
