// The login side of the private part: the application state, the entered and
// automatic logins, the periodic login check and the login reply.

#include "runtime/KorvoClientSdkPrivate.h"

#include "database/KorvoDBAdapter.h"
#include "environment/EnvironmentMgr.h"
#include "messaging/KorvoAccount.h"
#include "messaging/KorvoAccountSessionView.h"
#include "runtime/KorvoAppContextHelpers.h"
#include "runtime/KorvoApplicationState.h"
#include "runtime/KorvoClientSDKAbstractUI.h"
#include "runtime/KorvoKeyStorageWiring.h"
#include "runtime/KorvoRuntime.h"
#include "runtime/KorvoRuntimeRegistrationFacts.h"
#include "runtime/KorvoSystemTime.h"
#include "session/KorvoKeyPair.h"
#include "session/KorvoKeyPairFactory.h"
#include "session/KorvoSession.h"
#include "session/KorvoSessionState.h"
#include "settings/KorvoClientSettings.h"
#include "settings/KorvoNetworkServers.h"
#include "settings/KorvoNetworkSettings.h"
#include "settings/KorvoSettings.h"
#include "settings/KorvoSettingsSecrets.h"
#include "signin/KorvoLoginContext.h"
#include "signin/KorvoUserProvisioningMgr.h"
#include "telemetry/KorvoClientMetricsMgr.h"
#include "transport/KorvoTaskMaster.h"

#include <QCoreApplication>
#include <QDebug>
#include <QNetworkProxy>
#include <QTimer>

namespace {

constexpr qint64 reloginInterval = 1800;
constexpr qint64 offlineRetryInterval = 120;
constexpr int clientProtocolVersion = 3;

QString key(const char *text)
{
    return QString::fromLatin1(text);
}

QJsonObject failure(std::initializer_list<QPair<QString, QJsonValue>> fields)
{
    QJsonObject result{{key("success"), false}};
    for (const auto &field : fields)
        result.insert(field.first, field.second);
    return result;
}

bool ssoNetworkStored()
{
    KorvoSettings *settings = KorvoSettings::instance();
    return settings && KorvoSettings::hasSsoNetworkId(settings);
}

// The signed-in account's record, when a session with an account is held.
KorvoCore::KorvoAccount *signedInAccount()
{
    KorvoCore::KorvoSession *session = KorvoCore::KorvoSessionState::activeSession();
    auto *view = session ? dynamic_cast<KorvoCore::KorvoAccountSessionView *>(session->account()) : nullptr;
    return view ? view->record() : nullptr;
}

// Keeps the single sign-on tokens of the login in the account; an empty token
// keeps the stored one. The tokens themselves are never logged.
bool storeSsoTokens(KorvoCore::KorvoAccount &account, const QString &accessToken, const QString &refreshToken)
{
    const bool access = !accessToken.isEmpty() && accessToken != account.ssoAccessToken;
    const bool refresh = !refreshToken.isEmpty() && refreshToken != account.ssoRefreshToken;
    if (!access && !refresh) {
        qDebug() << "KORVO ACCOUNT: BOTH SSO TOKENS NOT UPDATED ON SET, WILL NOT WRITE TO DB";
        return false;
    }
    if (access)
        account.ssoAccessToken = accessToken;
    if (refresh)
        account.ssoRefreshToken = refreshToken;
    account.dirty = true;
    account.save();
    qDebug() << (access && refresh ? "KORVO ACCOUNT: SUCCESSFULLY SAVED SSO TOKENS"
                 : access           ? "KORVO ACCOUNT: SUCCESSFULLY SAVED ACCESS TOKEN"
                                    : "KORVO ACCOUNT: SUCCESSFULLY SAVED REFRESH TOKEN");
    return true;
}

bool alwaysReauthenticate()
{
    std::shared_ptr<EnvironmentMgr> environment = KorvoCore::KorvoRuntime::environmentMgr();
    return environment && environment->alwaysReauthenticate();
}

} // namespace

QString KorvoClientSdkPrivate::applicationStateName(int state)
{
    return KorvoApplicationState::name(state);
}

qint64 KorvoClientSdkPrivate::now() const
{
    return m_clock ? m_clock() : qint64(currentUnixTime());
}

void KorvoClientSdkPrivate::setClockForTest(std::function<qint64()> clock)
{
    m_clock = std::move(clock);
}

// The proxy user name the application uses; its password never leaves the
// network layer.
QString KorvoClientSdkPrivate::storedProxyUserName()
{
    return QNetworkProxy::applicationProxy().user();
}

void KorvoClientSdkPrivate::submitLogin(KorvoCore::KorvoLoginContext *context)
{
    // Before a session exists the login runs on this thread's own task
    // master: the database it opens is this thread's connection.
    if (!m_taskMaster) {
        m_taskMaster = std::make_unique<KorvoCore::KorvoTaskMaster>(1);
        m_taskMaster->slotLogin();
    }
    if (!m_taskMaster->slotMakeRequest(context))
        qCritical() << "PRIMARY LOGIN: the login request could not be sent";
}

// ---------------------------------------------------------------------------
// Entered and automatic login

void KorvoClientSdkPrivate::appLogin(const QString &username, const QString &password, const QString &code,
                                     const QString &callerLabel, const QString &ssoAccessToken,
                                     const QString &ssoRefreshToken, const QString &ssoIdToken, bool isMigration)
{
    qInfo().noquote() << "PRIMARY LOGIN STARTED: Current State = " + applicationStateName(m_applicationState)
                             + ", Caller = " + callerLabel;
    const int state = m_applicationState;
    if (state != KorvoApplicationState::INITIALIZED && state != KorvoApplicationState::LOGIN_FAILED
        && state != KorvoApplicationState::LOGOUT && state != KorvoApplicationState::WAKE) {
        const QString text = QStringLiteral(
            "application not in accepted transition state (INITIALIZE | LOGIN_FAILED | LOGOUT)");
        qCritical().noquote() << "PRIMARY LOGIN IGNORED: " + text;
        emit onboardingLoginResult(failure({{key("errorType"), key("internal_error")},
                                            {key("message"), QStringLiteral("Internal Error: ") + text}}));
        return;
    }
    m_suspendErrorPending = false;
    setLoginInProgress(true);
    KorvoDBAdapter::closeDB();

    if (KorvoDBAdapter::dbFileExists()) {
        logStateTransition(KorvoApplicationState::LOGIN_STARTED);
        auto *context = new KorvoCore::KorvoLoginContext(KorvoCore::KorvoSessionState::activeSession(), username,
                                                         password, code, clientProtocolVersion);
        context->oidcAccessToken = ssoAccessToken;
        context->oidcRefreshToken = ssoRefreshToken;
        context->oidcIdToken = ssoIdToken;
        // What a change-password registration needs when the entered
        // password no longer opens the local data.
        context->registrationFacts = KorvoRuntimeRegistrationFacts::runtimeFacts();
        context->deviceDescription = KorvoAppContext::deviceDescription();
        context->isMigration = isMigration;
        connect(context, &KorvoCore::KorvoLoginContext::signalRequestCompleted, this,
                &KorvoClientSdkPrivate::slotLoginDone, Qt::QueuedConnection);
        watchLoginRequest(context);
        if (KorvoSettings *settings = KorvoSettings::instance()) {
            KorvoSettings::setLastAttemptedUser(settings, username);
            settings->sync();
        }
        submitLogin(context);
        return;
    }

    if (ui())
        ui()->appUI_uiFlag = true;
    std::shared_ptr<EnvironmentMgr> environment = KorvoCore::KorvoRuntime::environmentMgr();
    if (environment && environment->hasConfiguration()) {
        if (KorvoSettings *settings = KorvoSettings::instance())
            KorvoSettings::setFirstLogin(settings, true);
        if (environment->networkToken().isEmpty() || username.isEmpty() || password.isEmpty()) {
            const QString text = QStringLiteral("ERROR: Either the network token, username, or password is empty");
            qCritical().noquote() << text;
            emit onboardingLoginResult(
                failure({{key("errorType"), key("parameter_empty")}, {key("message"), text}}));
            return;
        }
        // The provisioning admits the user with the network token and then
        // registers this device; the screens follow it from here.
        emit onboardingLoginResult(QJsonObject{{key("flow"), key("verifyNetworkTokenFlow")}});
        userProvisioningMgr()->onPremBegin(username, password, environment->networkToken());
        return;
    }
    appRegisterEnterprise(username, password, QStringLiteral("UNUSED"), false, true, false, code);
}

bool KorvoClientSdkPrivate::autoLogin()
{
    if (m_applicationState == KorvoApplicationState::LOGOUT || m_applicationState == KorvoApplicationState::QUIT)
        return false;
    KorvoSettings *settings = KorvoSettings::instance();
    if (!settings || !KorvoSettings::autologin(settings) || KorvoSettings::lastSuccessfulUser(settings).isEmpty())
        return false;
    if (m_keyStorageMode == KeyStorageUndecided)
        m_keyStorageMode = KorvoCore::KorvoSession::hasCachedSessionKeys() ? CachedKeysFound : CachedKeysUnavailable;
    if (ui())
        ui()->appUI_resetAndShowInitialScreen();
    if (m_keyStorageMode != CachedKeysFound) {
        showSessionDataUnavailable(Probe);
        return false;
    }
    QString password = KorvoSettingsSecrets::readRememberedPassword();
    appLogin(KorvoSettings::lastSuccessfulUser(settings), password, QString(), QStringLiteral("autoLogin()"));
    password.fill(QChar(0));
    return true;
}

// ---------------------------------------------------------------------------
// Periodic supervision

bool KorvoClientSdkPrivate::isReloginDue() const
{
    return now() > m_lastLoginTime + (m_loggedIn ? reloginInterval : offlineRetryInterval);
}

void KorvoClientSdkPrivate::scheduleRelogin(int seconds)
{
    m_lastLoginTime = now() - reloginInterval + seconds;
}

bool KorvoClientSdkPrivate::canRelogin() const
{
    const bool koaExpected = (m_servers && m_servers->value(QStringLiteral("forceKOA")).toBool())
        || (KorvoSettings::instance()
            && KorvoSettings::instance()->value(QStringLiteral("enableProxy")).toBool());
    if (koaExpected && QNetworkProxy::applicationProxy().type() == QNetworkProxy::NoProxy)
        return false;
    return m_applicationState == KorvoApplicationState::STARTED
        || m_applicationState == KorvoApplicationState::RELOGIN_FAILED
        || m_applicationState == KorvoApplicationState::WAKE;
}

bool KorvoClientSdkPrivate::checkLogin()
{
    if (!canRelogin())
        return true;
    if (m_loggedIn) {
        if (m_suspendErrorPending || !(isReloginDue() || m_hostResumed))
            return true;
        if (m_applicationState == KorvoApplicationState::WAKE) {
            if (m_hostResumed) {
                m_hostResumed = false;
                scheduleRelogin(1);
            } else {
                emit signalWakingUp();
                slotReloginStart();
            }
        } else {
            slotReloginStart();
        }
        return true;
    }
    if (isReloginDue()) {
        qInfo() << "OFFLINE RECOVERY: appLogin";
        m_lastLoginTime = now();
        QString password = KorvoSettingsSecrets::readRememberedPassword();
        appLogin(KorvoSettings::lastSuccessfulUser(KorvoSettings::instance()), password, QString(),
                 QStringLiteral("checkLogin()"));
        password.fill(QChar(0));
    }
    return true;
}

void KorvoClientSdkPrivate::slotStatusTimerExecute()
{
    if (KorvoCore::KorvoRuntime::koaTunnelInProgress())
        return;
    if (!ui())
        return;
    ui()->appUI_statusUpdate();
    cleanupTemporaryFiles(false);
    if (m_activeSession)
        checkLogin();
}

// ---------------------------------------------------------------------------
// Login reply

void KorvoClientSdkPrivate::queueLoginMetric(const KorvoCore::KorvoRequestContext *ls, bool succeeded)
{
    KorvoClientMetricsMgr *metrics = m_keyStorage ? m_keyStorage->metricsMgr() : nullptr;
    if (!metrics)
        return;
    const qint64 elapsed = ls->elapsedTimer.isValid() ? ls->elapsedTimer.elapsed() : 0;
    const int code = succeeded ? 0 : (ls->apiStatus != 0 ? ls->apiStatus : -1);
    metrics->sendLoginEvent(code, succeeded ? QString() : ls->errorText, quint32(qMax<qint64>(0, elapsed)));
}

void KorvoClientSdkPrivate::slotLoginDone(KorvoCore::KorvoLoginContext *ls)
{
    if (!ls)
        return;
    const bool succeeded = ls->apiStatus == 0 && ls->result == 1;
    queueLoginMetric(ls, succeeded);
    if (succeeded)
        loginSucceeded(ls);
    else
        loginFailed(ls);
}

void KorvoClientSdkPrivate::cacheLoginKeys(KorvoCore::KorvoLoginContext *ls)
{
    if (alwaysReauthenticate() || !ls->keyOpenedDatabase())
        return;
    KorvoCore::KorvoSession *session = KorvoCore::KorvoSessionState::activeSession();
    if (!session)
        return;
    KorvoSettingsSecrets::clearRememberedPassword();
    KorvoCore::KorvoSession::cacheKeys(session);
    QString databaseKey = KorvoCore::KorvoSession::storageKeyHex(false);
    KorvoCore::KorvoSession::cacheDBKey(databaseKey);
    databaseKey.fill(QChar(0));
    m_keyStorageMode = KeyStorageUndecided;
}

// The start-up's pre-login time runs until the login request is built; the
// context is built on the task master's thread.
void KorvoClientSdkPrivate::watchLoginRequest(KorvoCore::KorvoLoginContext *context)
{
    connect(context, &KorvoCore::KorvoLoginContext::loginRequestStarted, this,
            [] { KorvoCore::KorvoRuntime::benchmarkPreLogin(false); }, Qt::QueuedConnection);
}

void KorvoClientSdkPrivate::loginSucceeded(KorvoCore::KorvoLoginContext *ls)
{
    // From the reply until the database load starts.
    KorvoCore::KorvoRuntime::benchmarkPostLogin(true);
    KorvoCore::KorvoSession *session = KorvoCore::KorvoSessionState::activeSession();
    m_activeSession = session;
    m_hostResumed = false;
    applyLoginReceiptPolicy(ls);
    KorvoCore::KorvoRuntime::databaseServiceLogin();
    KorvoCore::KorvoRuntime::dirSearchServiceLogin();
    KorvoCore::KorvoRuntime::configureFileTransferProxy(ls->fileStoreIsLocal > 0);

    if (ls->passwordFlag2) {
        appAdminDeviceSuspend();
        ls->deleteLater();
        return;
    }
    if (ssoChecksEndLogin(ls)) {
        ls->deleteLater();
        return;
    }
    cacheLoginKeys(ls);
    if (ls->updateRequired) {
        qInfo() << "Login succeeded but force upgrade required!";
        loginReceiptProcessActions(ls);
        ls->deleteLater();
        return;
    }
    emit signalOnlineFlag(true);
    if (session) {
        session->switchboardServer = ls->switchboardServer;
        session->switchboardToken = ls->switchboardToken;
        session->setLoginNetworkId(ls->networkName);
        session->setNetworkVersion(int(ls->networkVersion));
    }
    // The receipt's "cver": the version of the contact backup on the server.
    m_contactBackupVersion = int(ls->clientVersionCode);
    qInfo() << "Login succeeded with server";
    loginReceiptProcessActions(ls);
    keepPendingDeviceAdd(ls);
    m_loggedIn = true;
    m_lastLoginTime = now();
    applySignedInPreferences(ls);
    KorvoSettings *settings = KorvoSettings::instance();
    if (settings) {
        KorvoSettings::setLastSuccessfulUser(settings, KorvoSettings::lastAttemptedUser(settings));
        KorvoSettings::resetFailedLoginAttempts(settings);
    }
    const bool databaseOpen = KorvoDBAdapter::isConnectionOpen();
    qDebug() << "SLOT LOGIN DONE: IS DB OPEN CHECK" << (databaseOpen ? 1 : 0);
    startNetworkConfig(ls);
    if (ui())
        ui()->appUI_sendUserPreferenceEvent();
    KorvoCore::KorvoAccount *account = databaseOpen && ssoNetworkStored() ? signedInAccount() : nullptr;
    if (account)
        storeSsoTokens(*account, ls->oidcAccessToken, ls->oidcRefreshToken);
    emit onboardingLoginResult(QJsonObject{{key("success"), true}});
    ls->deleteLater();
}

// What every successful reply sets before the services are logged in: the
// user-name mode, calling, the auto-login check and the refresh interval.
void KorvoClientSdkPrivate::applyLoginReceiptPolicy(KorvoCore::KorvoLoginContext *ls)
{
    std::shared_ptr<EnvironmentMgr> environment = KorvoCore::KorvoRuntime::environmentMgr();
    if (environment && KorvoCore::KorvoRuntime::clientType() == 2 && m_bootstrap && m_bootstrapDefault)
        environment->patchEmailAsUserIdAtLogin(ls->userName(), m_bootstrap.get(), m_bootstrapDefault.get());
    cleanupTemporaryFiles(true);
    KorvoSettings *settings = KorvoSettings::instance();
    // A first login fills the pool of message key pairs.
    if (settings && KorvoSettings::firstLogin(settings) && KorvoCore::KorvoKeyPairFactory::instance())
        KorvoCore::KorvoKeyPairFactory::requestKeys(0, false);
    if (environment && ls->callApiVersion > 0)
        environment->setFederatedCalling(ls->callApiVersion >= 3);
    if (m_otpRequested)
        m_otpRequested = false;
    else if (KorvoClientSettings *preferences = KorvoClientSettings::instance())
        preferences->setIsAutoLoginCheckEnable(true);
    copyHostedNetworkFlags(ls);
    qInfo().noquote() << QStringLiteral("USER REFRESH INTERVAL: ") + QString::number(ls->userRefreshInterval);
    if (environment) {
        environment->setProfileRefreshInterval(ls->userRefreshInterval);
        environment->setMemberStatusRefreshInterval(ls->userRefreshInterval);
    }
}

// Every successful reply restates the flags, and each is announced even when
// it did not change: the screens bound to them redraw after a login.
void KorvoClientSdkPrivate::copyHostedNetworkFlags(const KorvoCore::KorvoLoginContext *ls)
{
    m_saasFlow.setIsAdmin(ls->administrator);
    m_saasFlow.setIsUvoNetwork(ls->cloudNetwork);
    m_saasFlow.setAllowNetworkInvites(ls->networkInvitesAllowed);
}

// The single sign-on checks of a successful reply; true when they ended the
// login with a logout.
bool KorvoClientSdkPrivate::ssoChecksEndLogin(KorvoCore::KorvoLoginContext *ls)
{
    KorvoSettings *settings = KorvoSettings::instance();
    if (!settings)
        return false;
    if (KorvoSettings::hasSsoNetworkId(settings)) {
        const QString stored = KorvoSettings::ssoNetworkId(settings);
        if (!ls->companyId.isEmpty()
            && (ls->migrationNeeded || ls->companyId.toUpper() != stored.toUpper())) {
            KorvoSettings::setSsoNetworkId(settings, ls->companyId);
            appLogout(false, KorvoLoginMode::LOGIN_SSO_EXPIRED, tr("You have been migrated to a new SSO network."));
            return true;
        }
        if (ls->migrationNeeded) {
            // The network moves under single sign-on: no upgrade is demanded
            // meanwhile.
            ls->updateAvailable = false;
            ls->updateRequired = false;
        }
        return false;
    }
    if (!ls->migrationNeeded)
        return false;
    // The migration continues in the single sign-on screens after the
    // logout; they take the login over from there.
    appLogout(false, KorvoLoginMode::LOGIN_SSO_MIGRATION, QString());
    return true;
}

// The two-factor state and the auto-login preference follow the login that
// reached the server.
void KorvoClientSdkPrivate::applySignedInPreferences(KorvoCore::KorvoLoginContext *ls)
{
    if (std::shared_ptr<EnvironmentMgr> environment = KorvoCore::KorvoRuntime::environmentMgr()) {
        const bool twoFactor = !ls->oneTimePasscode().isEmpty();
        environment->setEnabled2FA(twoFactor, true);
        environment->setActive2FA(twoFactor, true);
    }
    KorvoSettings *settings = KorvoSettings::instance();
    if (KorvoClientSettings *preferences = KorvoClientSettings::instance(); preferences && settings)
        preferences->setAutoLoginEnabled(KorvoSettings::rememberPassword(settings));
}

void KorvoClientSdkPrivate::loginFailed(KorvoCore::KorvoLoginContext *ls)
{
    setLoginInProgress(false);
    logStateTransition(KorvoApplicationState::LOGIN_FAILED);
    const int code = ls->apiStatus;
    KorvoSettings *settings = KorvoSettings::instance();
    if (code == 52) {
        closeSession();
        if (ui())
            ui()->appUI_showLoginScreenWithOTP(true);
        m_otpRequested = true;
        if (KorvoClientSettings *preferences = KorvoClientSettings::instance())
            preferences->setIsAutoLoginCheckEnable(false);
        emit onboardingLoginResult(failure({{key("errorType"), key("need_one_time_password")},
                                            {key("screen"), key("showLoginScreenWithOTP")}}));
        ls->deleteLater();
        return;
    }
    if (code == 63) {
        appAdminDeviceSuspend();
        emit onboardingLoginResult(
            failure({{key("errorType"), key("device_reset_for_deleted_user")}, {key("resetUI"), true}}));
        ls->deleteLater();
        return;
    }
    if (ls->bootMatch()) {
        loginLostConnectivity(ls);
        ls->deleteLater();
        return;
    }
    qCritical().noquote() << "Login failed: " + ls->errorText;
    qDebug() << "KorvoLoginContext error code: " << code;
    if (ls->errorText == QLatin1String("Unable to unlock device")) {
        if (ls->password().isEmpty()) {
            qWarning() << "DEVICE LOGIN: Cached key auto-login failed (keys unavailable), showing password screen";
            emit onboardingLoginResult(failure({{key("errorType"), key("cached_keys_unavailable")},
                                                {key("resetUI"), true},
                                                {key("initiateLogin"), false}}));
            if (ui())
                ui()->appUI_resetAndShowInitialScreen();
            if (settings)
                KorvoSettings::setAutologin(settings, false);
            ls->deleteLater();
            return;
        }
        emit onboardingLoginResult(failure({{key("errorType"), key("unable_to_unlock_device")},
                                            {key("resetUI"), true},
                                            {key("initiateLogin"), true}}));
        const QString user = ls->userName();
        const QString password = ls->password();
        QTimer::singleShot(10, this, [this, user, password] { resetAccountAndLogin(user, password); });
    }
    if (code == 82) {
        qWarning() << "DEVICE LOGIN: session cache unreadable — showing user-guided recovery prompt";
        showSessionDataUnavailable(Login);
        ls->deleteLater();
        return;
    }
    loginFailedWithResult(ls);
    ls->deleteLater();
}

// A failure while the session keys are of this boot: the server could not be
// reached, and the user stays signed in offline.
void KorvoClientSdkPrivate::loginLostConnectivity(KorvoCore::KorvoLoginContext *ls)
{
    cacheLoginKeys(ls);
    m_loggedIn = false;
    KorvoSettings *settings = KorvoSettings::instance();
    if (settings)
        KorvoSettings::setLastSuccessfulUser(settings, KorvoSettings::lastAttemptedUser(settings));
    appLogout(false, KorvoLoginMode::LOGIN_NATIVE, QString());
    if (KorvoCore::KorvoRuntime::clientType() != 2) {
        if (ls->networkError == 105) {
            qCritical() << "Proxy Authentication Required Error!";
            const QString user = storedProxyUserName();
            emit onboardingLoginResult(failure({{key("errorType"), key("proxy_authentication_required")},
                                                {key("message"), QStringLiteral("Proxy Authentication Required")},
                                                {key("proxyInfo"), QJsonObject{{key("userName"), user}}}}));
            if (ui())
                ui()->appUI_showGetProxySettingsMessageBox(user);
        } else {
            showError(tr("Login failed due to no network connectivity. Please try again later, when network "
                         "connectivity is restored, or contact your administrator."),
                      QString(), QJsonObject());
            if (ui())
                ui()->slotSetProxySettings(QString(), QString());
        }
    }
    if (settings)
        KorvoSettings::resetFailedLoginAttempts(settings);
    if (KorvoCore::KorvoSessionState::activeSession()) {
        qInfo() << "closing an existing session";
        closeSessionLater();
    }
}

void KorvoClientSdkPrivate::loginFailedWithResult(KorvoCore::KorvoLoginContext *ls)
{
    const int code = ls->apiStatus;
    if (ls->passwordChangedElsewhere) {
        KorvoSettingsSecrets::clearRememberedPassword();
        if (ui())
            ui()->appUI_resetAndShowInitialScreen();
        emit onboardingLoginResult(failure(
            {{key("passwordChanged"), true}, {key("resetUI"), true}, {key("initiateLogin"), false}}));
    }
    const bool sso = ssoNetworkStored();
    const int suspendedMode = sso ? KorvoLoginMode::LOGIN_SSO_KICKOUT : KorvoLoginMode::LOGIN_NATIVE;
    QJsonObject result = failure({});
    int mode = KorvoLoginMode::LOGIN_NATIVE;
    switch (code) {
    case 3:
    case 4:
        result.insert(key("errorCode"), code == 3 ? key("SUSPENDED_USER") : key("SUSPENDED_APP"));
        result.insert(key("errorMsg"), ls->errorText);
        closeSession();
        showError(ls->errorText, QString(), QJsonObject());
        mode = suspendedMode;
        break;
    case 18:
        ls->errorText = QStringLiteral("Validation Error");
        result.insert(key("errorMsg"), ls->errorText);
        mode = handleFailedLogin(ls->errorText, ls->registrationAttempts) ? KorvoLoginMode::LOGIN_RESET
                                                                          : suspendedMode;
        break;
    case 56:
    case 57:
        result.insert(key("errorCode"),
                      code == 56 ? key("SSO_SESSION_EXPIRED") : key("SSO_SESSION_TOKENS_INVALID"));
        result.insert(key("errorMsg"), ls->errorText);
        closeSession();
        showError(ls->errorText, QString(), QJsonObject());
        mode = sso ? KorvoLoginMode::LOGIN_SSO_EXPIRED : KorvoLoginMode::LOGIN_NATIVE;
        break;
    case 65:
        result.insert(key("errorCode"), key("SLOT_LOGIN_ERROR_SWITCHBOARD_UNAVAILABLE"));
        result.insert(key("errorMsg"), ls->errorText);
        if (KorvoCore::KorvoSessionState::activeSession())
            appLogout(false, KorvoLoginMode::LOGIN_NATIVE, 0);
        showError(ls->errorText, QString(), QJsonObject());
        break;
    case 1062:
        result.insert(key("errorCode"), key("SLOT_LOGIN_ERROR_DB_INIT_FAILED"));
        result.insert(key("errorMsg"), ls->errorText);
        showError(ls->errorText, QString(), QJsonObject());
        break;
    default:
        result.insert(key("errorMsg"), ls->errorText);
        if (handleFailedLogin(ls->errorText, ls->registrationAttempts)) {
            mode = KorvoLoginMode::LOGIN_RESET;
        } else if (!KorvoDBAdapter::dbFileExists()) {
            qWarning() << "DEVICE LOGIN: DB was deleted during SSO keychain recovery, triggering device reset";
            if (ui())
                ui()->appUI_showMessageBox(tr("Your local data could not be accessed and your device needs to be "
                                              "reset. You will need to sign in again."),
                                           tr("Device Reset Required"), {tr("OK")},
                                           [this](int) { appResetDevice(); }, false, QJsonObject());
            return;
        } else {
            mode = suspendedMode;
        }
        break;
    }
    emit onboardingLoginResult(result);
    if (ui())
        ui()->stopSession(mode, QString());
}

// The server names the fallback key it hands out for this account. A user
// login compares it with the client's own; a key the client never made means
// the message keys are out of step. Only the test environments show it.
void KorvoClientSdkPrivate::checkServerFallbackKey(KorvoCore::KorvoLoginContext *ls)
{
    const qint64 serverKeyId = qint64(qint32(ls->fallbackKeyId));
    if (ls->isRelogin()) {
        m_fallbackKeyId = serverKeyId;
        return;
    }
    const int verdict = KorvoCore::KorvoKeyPair::verifySinceLastFallbackUpload(qint32(serverKeyId));
    const bool testEnvironment = KorvoCore::KorvoRuntime::environment() == 0
        || KorvoCore::KorvoRuntime::environment() == 1;
    if (verdict < 0) {
        qCritical() << "SERVER SUBMITTED FALLBACK KEY: Is not a recognized client active fallback key. Please "
                       "submit logs to desktop engineering.";
        if (testEnvironment && ui()) {
            QString archive;
            ui()->appUI_saveLogs(archive);
            ui()->appUI_showMessageBox(
                tr("It looks like your messaging keys are corrupt, so your application is being reset. Please "
                   "submit logs to desktop engineering.\n\nLogs have been saved to\n%1")
                    .arg(archive),
                tr("CORRUPT MESSAGE KEYS ERROR"), {tr("OK")}, [this](int) { appResetDevice(); }, false,
                QJsonObject());
        }
        return;
    }
    if (verdict > 0) {
        qWarning() << "SERVER SUBMITTED FALLBACK KEY: Seems fallback key is greater than last active client "
                      "fallback. This is not critical, but please submit logs to engineering.";
        if (testEnvironment && ui()) {
            QString archive;
            ui()->appUI_saveLogs(archive);
            ui()->appUI_showMessageBox(
                tr("It looks like your messaging keys are inconsistent with server. Please submit logs to desktop "
                   "engneering.\n\nLogs have been saved to\n%1")
                    .arg(archive),
                tr("INCONSISTENT MESSAGE KEYS WARNING"), {tr("OK")}, [](int) {}, false, QJsonObject());
        }
    }
    m_fallbackKeyId = serverKeyId;
}

void KorvoClientSdkPrivate::loginReceiptProcessActions(KorvoCore::KorvoLoginContext *ls)
{
    if (ls->updateRequired) {
        // The update check is the auto-update object's; the demand is logged
        // for it.
        qWarning() << "LOGIN RECEIPT: the server demands an upgrade";
        return;
    }
    if (!ls->message.isEmpty() && !ls->networkFlag) {
        qDebug() << "KorvoClientSdkPrivate::loginReceiptProcessActions(), msg2=" << ls->message;
        if (ui())
            ui()->appUI_showMessageBox(ls->message, tr("Notice"), {tr("OK")}, [](int) {}, false, QJsonObject());
    }
}

void KorvoClientSdkPrivate::showSessionDataUnavailable(SessionUnavailableSource source)
{
    if (!ui())
        return;
    m_keyStorageMode = CachedKeysUnavailable;
    qInfo().noquote() << QStringLiteral("dialog:session_keys_unavailable:")
            + (source == Login ? QStringLiteral("login") : QStringLiteral("probe"));
    ui()->appUI_showMessageBox(
        tr("Your local data could not be opened on this device. Please sign in again to continue. If the problem "
           "continues, you can reset this device using the back button."),
        tr("Session Data Unavailable"), {tr("OK")},
        [this](int) {
            if (ui())
                ui()->appUI_resetAndShowInitialScreen();
        },
        false, QJsonObject());
}
