// Registration of this device for an account and its result: a new account
// or a new device of an existing one; success signs the user in.

#include "runtime/KorvoClientSdkPrivate.h"

#include "messaging/KorvoAPICodeStrings.h"
#include "runtime/KorvoAppContextHelpers.h"
#include "runtime/KorvoClientSDKAbstractUI.h"
#include "runtime/KorvoRuntime.h"
#include "runtime/KorvoRuntimeRegistrationFacts.h"
#include "session/KorvoSession.h"
#include "settings/KorvoSettings.h"
#include "signin/KorvoOnPremRegistration.h"
#include "signin/KorvoRegisterUserContext.h"
#include "signin/KorvoUserProvisioningMgr.h"

#include <QDebug>

namespace {

enum ContextValue { UserIdValue = 2, PasswordValue = 3 };
constexpr const char *NewUserOption = "korvoNewUser";
constexpr const char *RekeyOption = "korvoRekey";

QString key(const char *text)
{
    return QString::fromLatin1(text);
}

} // namespace

void KorvoClientSdkPrivate::appRegisterEnterprise(const QString &userId, const QString &password,
                                                  const QString &transactionid, bool newUser, bool sync,
                                                  bool isRekey, const QString &atoCode)
{
    if (KorvoSettings *settings = KorvoSettings::instance())
        KorvoSettings::setFirstLogin(settings, true);
    QString code = atoCode;
    code.remove(QLatin1Char(' '));
    if (ui() && ui()->appUI_atoPendingRequest() && !code.isEmpty()) {
        // The new-device code completes the request that hit the device limit.
        auto *pending = qobject_cast<KorvoCore::KorvoRegisterUserContext *>(ui()->appUI_atoPendingRequest());
        if (pending) {
            pending->setValue(38, code);
            pending->setProperty("hasAtoCode", true);
            if (!KorvoCore::KorvoRuntime::submitRequest(pending, false, 0))
                qCritical() << "REGISTRATION: the request could not be sent";
            return;
        }
    }
    KorvoCore::KorvoRegisterUserContext::Options options;
    options.newAccount = newUser;
    options.existingAccount = sync;
    options.rekey = isRekey;
    options.option4 = false;
    options.transactionId = transactionid;
    options.atoCode = code;
    // A new account sets its password with the salt step; an existing one
    // proves it.
    auto *context = new KorvoCore::KorvoRegisterUserContext(
        userId, password, newUser ? password : QString(), KorvoCore::KorvoSession::deviceIdentifier(),
        KorvoAppContext::deviceDescription(), options, KorvoRuntimeRegistrationFacts::runtimeFacts());
    context->setValue(UserIdValue, userId);
    context->setValue(PasswordValue, password);
    // The options come back with the result.
    context->setProperty(NewUserOption, newUser);
    context->setProperty(RekeyOption, isRekey);
    connect(context, &KorvoCore::KorvoRegisterUserContext::signalRequestCompleted, this,
            &KorvoClientSdkPrivate::slotRegistrationDone, Qt::QueuedConnection);
    if (!KorvoCore::KorvoRuntime::submitRequest(context, false, 0)) {
        qCritical() << "REGISTRATION: the request could not be sent";
        context->deleteLater();
    }
}

void KorvoClientSdkPrivate::appRegisterOnPrem(const QString &username, const QString &password,
                                              const QString &newPassword, const QString &salt,
                                              const QString &transactionid, bool newUser, bool sync)
{
    KorvoCore::KorvoOnPremRegistration::Request request;
    request.userName = username;
    request.password = password;
    request.newPassword = newPassword;
    request.salt = salt;
    request.transactionId = transactionid;
    request.newUser = newUser;
    request.sync = sync;
    auto *context = KorvoCore::KorvoOnPremRegistration::createContext(
        request, KorvoCore::KorvoSession::deviceIdentifier(), KorvoAppContext::deviceDescription(),
        KorvoRuntimeRegistrationFacts::runtimeFacts());
    request.password.fill(QChar(0));
    request.newPassword.fill(QChar(0));
    // The options come back with the result; an on-premises registration is
    // never a re-key.
    context->setProperty(NewUserOption, newUser);
    context->setProperty(RekeyOption, false);
    connect(context, &KorvoCore::KorvoRegisterUserContext::signalRequestCompleted, this,
            &KorvoClientSdkPrivate::slotRegistrationDone, Qt::QueuedConnection);
    if (!KorvoCore::KorvoRuntime::submitRequest(context, false, 0)) {
        qCritical() << "REGISTRATION: the request could not be sent";
        context->deleteLater();
    }
}

KorvoCore::KorvoUserProvisioningMgr *KorvoClientSdkPrivate::userProvisioningMgr()
{
    if (!m_userProvisioning) {
        const KorvoCore::KorvoRegistrationFacts *facts = KorvoRuntimeRegistrationFacts::runtimeFacts();
        m_userProvisioning = new KorvoCore::KorvoUserProvisioningMgr(
            facts ? facts->productNumber() : 0,
            [this](const QString &username, const QString &password, const QString &newPassword,
                   const QString &salt, const QString &transactionid, bool newUser, bool sync) {
                registerProvisionedUser(username, password, newPassword, salt, transactionid, newUser, sync);
            },
            this);
        // A user name the network refuses is no longer the one to sign in.
        connect(m_userProvisioning, &KorvoCore::KorvoUserProvisioningMgr::usernameInvalid, this, [] {
            if (KorvoSettings *settings = KorvoSettings::instance()) {
                KorvoSettings::setLastSuccessfulUser(settings, QString());
                KorvoSettings::setUserVerificationFlow(settings, 0);
            }
        });
    }
    return m_userProvisioning;
}

// A provisioned user registers on a device without local account data; the
// remember choice the user made survives the reset.
void KorvoClientSdkPrivate::registerProvisionedUser(const QString &username, const QString &password,
                                                    const QString &newPassword, const QString &salt,
                                                    const QString &transactionid, bool newUser, bool sync)
{
    KorvoSettings *settings = KorvoSettings::instance();
    const bool remember = settings && KorvoSettings::rememberPassword(settings);
    appResetAccount(false);
    if (settings)
        KorvoSettings::setRememberPassword(settings, remember);
    appRegisterOnPrem(username, password, newPassword, salt, transactionid, newUser, sync);
}

void KorvoClientSdkPrivate::slotRegistrationDone(KorvoCore::KorvoRegisterUserContext *c)
{
    if (!c)
        return;
    const bool newUser = c->property(NewUserOption).toBool();
    const bool rekey = c->property(RekeyOption).toBool();
    m_registrationFlag = rekey;
    if (!newUser || rekey) {
        bool deviceSync = false;
        if (!rekey && c->transactionId != 0) {
            m_nonSsoSyncTransactionId = qint64(c->transactionId);
            deviceSync = true;
        }
        registrationResult(c, false, c->remainingAttempts, false, deviceSync);
    } else {
        registrationResult(c, false, c->remainingAttempts, true, false);
    }
}

void KorvoClientSdkPrivate::appSSORegistrationComplete(KorvoCore::KorvoRequestContext *c, bool newAccount)
{
    registrationResult(c, true, -1, newAccount, !(newAccount || (c && c->requestType == 57)));
    if (c)
        c->deleteLater();
}

void KorvoClientSdkPrivate::registrationResult(KorvoCore::KorvoRequestContext *c, bool isSSO, int attemptsLeft,
                                               bool isNewAccount, bool deviceSyncAfterRegistration)
{
    if (!c)
        return;
    if (c->apiStatus != 0 || c->result != 1) {
        if (!registrationFailed(c, isSSO, attemptsLeft))
            return; // the context waits for the new-device code
        if (!isSSO)
            c->deleteLater();
        return;
    }
    const QString userId = c->value(UserIdValue).toString();
    QString password = c->value(PasswordValue).toString();
    emit processRegistrationResult(QJsonObject{{key("success"), true},
                                               {key("korvoid"), userId},
                                               {key("isSSO"), isSSO},
                                               {key("isNewAccount"), isNewAccount},
                                               {key("isNewDevice"), deviceSyncAfterRegistration}});
    if (m_userProvisioning)
        m_userProvisioning->setRegStatus(0);
    if (KorvoSettings *settings = KorvoSettings::instance())
        KorvoSettings::setLastSuccessfulUser(settings, userId);
    if (ui()) {
        ui()->appUI_uiFlag = true;
        ui()->appUI_onboardingAnalyticsEvent(
            isSSO ? QStringLiteral("VIRI:signInWithSSO:complete") : QStringLiteral("VIRI:workEmail:complete"),
            isNewAccount);
    }
    m_isNewAccount = isNewAccount;
    m_deviceSyncAfterRegistration = deviceSyncAfterRegistration;
    if (!isSSO)
        c->deleteLater();
    appLogin(userId, password, QString(),
             isSSO ? QStringLiteral("processRegistrationDone(isSSO=1)") : QStringLiteral("processRegistrationDone(isSSO=0)"));
    password.fill(QChar(0));
}

// Returns false when the context stays alive (it waits for a new-device code).
bool KorvoClientSdkPrivate::registrationFailed(KorvoCore::KorvoRequestContext *c, bool isSSO, int attemptsLeft)
{
    QJsonObject result{{key("success"), false}};
    const int code = c->apiStatus;
    if (c->networkError == 105) {
        qCritical() << "Proxy Authentication Required Error!";
        const QString user = storedProxyUserName();
        result.insert(key("errorType"), key("proxy_authentication_required"));
        result.insert(key("message"), QStringLiteral("Proxy Authentication Required"));
        result.insert(key("proxyInfo"), QJsonObject{{key("userName"), user}});
        emit processRegistrationResult(result);
        if (ui())
            ui()->appUI_showGetProxySettingsMessageBox(user);
    } else if (code == 1063) {
        const QString userId = c->value(UserIdValue).toString();
        const QString password = c->value(PasswordValue).toString();
        result.insert(key("errorType"), key("ato_required"));
        result.insert(key("message"), QStringLiteral("ATO Code Required"));
        result.insert(key("screen"), key("showATOEntryScreen"));
        result.insert(key("screenInfo"), QJsonObject{{key("userId"), userId}, {key("password"), password}});
        emit processRegistrationResult(result);
        if (ui()) {
            ui()->appUI_atoHandleRequest(c);
            ui()->appUI_showATOEntryScreen(userId, password);
        }
        return false;
    } else if (code == 62) {
        if (ui())
            ui()->appUI_atoSignal();
        emit registerEnterpriseInvalidAtoCode();
        showError(KorvoCore::KorvoAPICodeStrings::messageForCode(code), QString(), QJsonObject());
        return false;
    } else {
        queueLoginMetric(c, false);
        qCritical().noquote() << "REGISTRATION FAILED: " + c->errorText;
        result.insert(key("message"), c->errorText);
        showError(c->errorText, QString(), QJsonObject());
        if (code == 58) {
            result.insert(key("errorType"), key("invalid_Login_should_be_sso_login"));
            result.insert(key("screen"), key("showRegistrationSSOScreen"));
            result.insert(key("reset"), true);
            if (ui())
                ui()->appUI_resetAndShowRegistrationSSOScreen(QString());
        } else if (code != 13) {
            result.insert(key("errorType"), key("bad_sync_credentials"));
            if (m_userProvisioning)
                m_userProvisioning->setRegStatus(2);
        } else if (attemptsLeft >= 0) {
            if (!handleFailedLogin(c->errorText, attemptsLeft) && m_userProvisioning)
                m_userProvisioning->setRegStatus(2);
        }
        emit processRegistrationResult(result);
        if (ui())
            ui()->slotSetProxySettings(QString(), QString());
    }
    if (isSSO && ui())
        ui()->appUI_deleteWebCookies();
    return true;
}
