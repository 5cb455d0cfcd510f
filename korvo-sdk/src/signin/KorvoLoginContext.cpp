#include "signin/KorvoLoginContext.h"

#include "signin/KorvoDeviceSaltStage.h"
#include "signin/KorvoRegisterUserContext.h"

#include "database/KorvoDBAdapter.h"
#include "environment/EnvironmentMgr.h"
#include "messaging/KorvoAPICodeStrings.h"
#include "messaging/KorvoAccount.h"
#include "messaging/KorvoAccountSessionView.h"
#include "messaging/KorvoStatusStrings.h"
#include "process/KorvoAppContext.h"
#include "process/KorvoLog.h"
#include "process/KorvoSystemFacts.h"
#include "session/KorvoSession.h"
#include "session/KorvoSessionState.h"
#include "transport/KorvoHttpRequest.h"
#include "transport/KorvoRequestTypes.h"
#include "transport/KorvoServerEndpoints.h"
#include "transport/KorvoTaskSubmitter.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QLoggingCategory>


namespace KorvoCore {

namespace {

const QString kNoDatabaseText = QStringLiteral("There is no database, cannot log in");
const QString kNoDeviceIdText = QStringLiteral("Internal library error, could not retrieve device indentifier.");
const QString kLockedText = QStringLiteral("Unable to lock database");
const QString kDatabaseInitText = QStringLiteral(
    "There was a problem initializing the database. You must click 'Reset App' below to fix the issue. "
    "Please be advised you may experience a loss in data.");

// Overwrites the characters of a key text before it is released.
void wipe(QString &text)
{
    text.fill(QLatin1Char('0'));
    text.clear();
}

} // namespace

KorvoLoginContext::KorvoLoginContext(KorvoSession *session)
    : KorvoRequestContext(KorvoRequestTypes::UserLogin, 0, session, 0)
    , m_relogin(true)
    , m_systemBootTime(KorvoSystemFacts::bootTime())
{
    elapsedTimer.start();
}

KorvoLoginContext::KorvoLoginContext(KorvoSession *session, const QString &userName, const QString &password,
                                     const QString &oneTimePasscode, int protocolVersion)
    : KorvoRequestContext(KorvoRequestTypes::UserLogin, 0, session, 0)
    , m_relogin(false)
    , m_userName(userName)
    , m_password(password)
    , m_oneTimePasscode(oneTimePasscode)
    , m_protocolVersion(protocolVersion)
    , m_systemBootTime(KorvoSystemFacts::bootTime())
{
    elapsedTimer.start();
}

KorvoLoginContext::~KorvoLoginContext()
{
    // A change that never completed leaves the files that worked before.
    if (m_filesStaged)
        discardStagedFiles();
    wipe(m_password);
    wipe(m_oldPassword);
}

bool KorvoLoginContext::bootTimesMatch(qint64 bootTime, qint64 storedBootTime, bool production)
{
    const qint64 window = production ? 2 : 10;
    return qAbs(bootTime - storedBootTime) <= window;
}

// --- Preparation -----------------------------------------------------------

void KorvoLoginContext::failPreparation(const QString &text, bool setStatus)
{
    m_phase = PhaseFailed;
    if (setStatus)
        result = -1;
    errorText = text;
    qInfo().noquote() << typeName() + QStringLiteral(": Error, ") + text;
}

KorvoLoginContext::KeyTry KorvoLoginContext::tryKey(const QString &keyHex)
{
    bool fatal = false;
    if (KorvoDBAdapter::initializeDB(keyHex, &fatal, this, m_session))
        return KeyTry::Opened;
    return fatal ? KeyTry::Fatal : KeyTry::NotOpened;
}

bool KorvoLoginContext::tryDatabaseKeys(bool *fatal)
{
    *fatal = false;
    QStringList keys;
    const QString cached = KorvoSession::storageKeyHex(true);
    if (!cached.isEmpty())
        keys << cached;
    if (!m_password.isEmpty()) {
        keys << KorvoDBAdapter::readDBKeyFile(m_password, m_deviceId, false);
        keys << KorvoDBAdapter::readDBKeyFile(m_password, m_deviceId, true);
    }
    bool opened = false;
    for (QString &key : keys) {
        if (opened || *fatal || key.isEmpty())
            continue;
        const KeyTry outcome = tryKey(key);
        opened = outcome == KeyTry::Opened;
        *fatal = outcome == KeyTry::Fatal;
    }
    if (!opened && !*fatal && m_password.isEmpty()) {
        QString legacy = KorvoSession::retrieveCacheKeysDBKeyFromLegacy();
        if (!legacy.isEmpty() && legacy != cached) {
            const KeyTry outcome = tryKey(legacy);
            opened = outcome == KeyTry::Opened;
            *fatal = outcome == KeyTry::Fatal;
            if (opened) {
                qInfo().noquote() << typeName()
                                         + QStringLiteral(": Recovered DB access using on-disk (legacy) session keys; "
                                                          "re-syncing secure storage to overwrite stale keychain entry.");
                KorvoSession::healSessionCacheKeysFromLegacy();
            }
        }
        wipe(legacy);
    }
    for (QString &key : keys)
        wipe(key);
    m_keyOpenedDatabase = opened;
    return opened;
}

int KorvoLoginContext::prepareLoginRequest()
{
    if (m_phase != PhaseNotPrepared)
        return m_phase;
    if (m_relogin) {
        if (!m_session)
            failPreparation(QStringLiteral("Invalid session for relogin."), true);
        else if (KorvoSessionState::sessionClosingInProgress())
            failPreparation(QStringLiteral("Client is in logging out process."), true);
        else
            m_phase = PhaseReady;
        return m_phase;
    }
    m_session = nullptr;
    if (!KorvoDBAdapter::dbFileExists()) {
        failPreparation(kNoDatabaseText, true);
        return m_phase;
    }
    m_deviceId = KorvoSession::deviceIdentifier();
    if (m_deviceId.isEmpty()) {
        failPreparation(kNoDeviceIdText, false);
        return m_phase;
    }
    bool fatal = false;
    if (tryDatabaseKeys(&fatal)) {
        m_phase = PhaseReady;
        return m_phase;
    }
    if (fatal) {
        KorvoDBAdapter::closeDB();
        failPreparation(kLockedText, true);
        return m_phase;
    }
    m_oldPassword = m_password;
    m_resetPassword = false;
    m_phase = PhaseRegister;
    qInfo().noquote() << typeName()
                             + QStringLiteral(": Entering change password registration, from loginInit(), resetPassword = 0");
    return m_phase;
}

// --- Change-password registration ------------------------------------------

void KorvoLoginContext::startChangePasswordRegistration()
{
    if (m_phase != PhaseRegister) {
        apiStatus = -1;
        errorText = QStringLiteral("Attempting to process change password login, but not in PASSWORD_CHANGE state.");
        qInfo().noquote() << typeName() + QStringLiteral(":  Failed, Error = ") + errorText;
        complete();
        return;
    }
    KorvoTaskSubmitter *service = KorvoTaskSubmitter::installed();
    if (!service) {
        changePasswordRegistered(-1, -1, -1, QByteArray(), QByteArray());
        return;
    }
    // The password the user typed no longer opens the local data: ask the
    // server whether it is the account's password now. The registration
    // ends after the register check, with the account's keys restored
    // under that password.
    KorvoRegisterUserContext::Options options;
    options.eUsername = m_userName;
    options.transactionId = QStringLiteral("UNUSED");
    options.passwordChange = !m_password.isEmpty();
    auto *registration = new KorvoRegisterUserContext(m_userName, m_oldPassword, m_password, m_deviceId,
                                                      deviceDescription, options, registrationFacts);
    connect(registration, qOverload<KorvoRegisterUserContext *>(&KorvoRegisterUserContext::signalRequestCompleted),
            this, &KorvoLoginContext::onChangePasswordRegistered, Qt::QueuedConnection);
    if (!service->submitRequest(registration, false, 0)) {
        delete registration;
        changePasswordRegistered(-1, -1, -1, QByteArray(), QByteArray());
    }
}

void KorvoLoginContext::onChangePasswordRegistered(KorvoRegisterUserContext *registration)
{
    const bool succeeded = registration->apiStatus == 0 && registration->result == 1;
    const QByteArray material = succeeded ? registration->newPasswordKeyMaterial(m_password) : QByteArray();
    const QByteArray salt = succeeded ? registration->newDeviceSalt() : QByteArray();
    const int api = succeeded && material.isEmpty() ? -1 : registration->apiStatus;
    changePasswordRegistered(api, registration->result, registration->remainingAttempts, material, salt);
    registration->deleteLater();
}

void KorvoLoginContext::changePasswordRegistered(int registrationApiStatus, int registrationStatus, int attempts,
                                                 const QByteArray &keyMaterial, const QByteArray &deviceSalt)
{
    qInfo().noquote() << typeName() + QStringLiteral(": KorvoAPIStatus is: ") + QString::number(registrationApiStatus);
    if (registrationApiStatus == 0 && registrationStatus == 1) {
        m_newKeyMaterial = keyMaterial;
        m_newDeviceSalt = deviceSalt;
        m_phase = PhaseRegistered;
        if (!resubmit())
            failLogin(-2, QStringLiteral("Internal error - the login could not be sent again."));
        return;
    }
    // Closing when no session is active would only leave the process marked
    // as logging out, which refuses the next relogin.
    if (KorvoSessionState::activeSession())
        KorvoSession::closeActiveSession();
    registrationAttempts = attempts;
    if (!m_relogin)
        closeDatabaseAfterFailure();
    result = -1;
    errorText = registrationApiStatus == 17
                    ? QStringLiteral("There was a decryption error while processing the request.")
                    : QStringLiteral("Invalid password");
    qInfo().noquote() << typeName() + QStringLiteral(":  Failed, Error = ") + errorText;
    complete();
}

bool KorvoLoginContext::resubmit()
{
    KorvoTaskSubmitter *service = KorvoTaskSubmitter::installed();
    if (!service)
        return false;
    service->submitRequest(this, autoDelete, 0);
    return true;
}

// --- Request -----------------------------------------------------------------

KorvoHttpRequest *KorvoLoginContext::createRequest()
{
    if (!m_requestStarted) {
        m_requestStarted = true;
        emit loginRequestStarted();
    }
    if (m_phase == PhaseRegistered)
        return createRequestAfterRegistration();
    if (m_phase == PhaseReady)
        return createLoginRequest(false);
    apiStatus = -1;
    errorText = QStringLiteral("Login request cannot be generated for invalid login state.");
    qInfo().noquote() << typeName() + QStringLiteral(": Error, ") + errorText;
    return nullptr;
}

KorvoHttpRequest *KorvoLoginContext::createRequestAfterRegistration()
{
    // The new salt and key file are written aside; they replace the files
    // that work today only once the server accepted this login.
    m_filesStaged = true;
    if (!m_newDeviceSalt.isEmpty() && !KorvoDeviceSaltStage::stage(m_newDeviceSalt)) {
        apiStatus = -1;
        errorText = QStringLiteral("There was a problem writing device encryption information");
        return nullptr;
    }
    QString key = KorvoDBAdapter::stageDBKeyFile(m_newKeyMaterial, m_password);
    if (!KorvoDBAdapter::isConnectionOpen()) {
        bool fatal = false;
        if (key.isEmpty() || !KorvoDBAdapter::initializeDB(key, &fatal, this, m_session)) {
            wipe(key);
            apiStatus = 1062;
            errorText = kDatabaseInitText;
            return nullptr;
        }
        m_keyOpenedDatabase = true;
    }
    wipe(key);
    return createLoginRequest(true);
}

KorvoHttpRequest *KorvoLoginContext::createLoginRequest(bool afterRegistration)
{
    if (afterRegistration) {
        m_changePasswordLogin = true;
        // The session imports its storage keys from the key file that is
        // still staged: the current one stays until the server accepted.
        KorvoDBAdapter::setReadStagedDBKeyFile(true);
        const bool created = m_session || createLoginSession();
        KorvoDBAdapter::setReadStagedDBKeyFile(false);
        if (!created) {
            apiStatus = -1;
            errorText = QStringLiteral("There was an internal problem generating a session");
            return nullptr;
        }
    } else if (!m_relogin) {
        if (!createLoginSession()) {
            qInfo().noquote() << typeName() + QStringLiteral(": Error, cannot generate login request, ") + errorText;
            return nullptr;
        }
    } else if (!m_session) {
        apiStatus = -1;
        errorText = QStringLiteral("Active session required for relogin.");
        qInfo().noquote() << typeName() + QStringLiteral(": Error, ") + errorText;
        return nullptr;
    }
    if (m_session->status() != 1) {
        apiStatus = -1;
        errorText = KorvoStatusStrings::statusText(m_session->status());
        if (!m_relogin)
            closeDatabaseAfterFailure();
        return nullptr;
    }
    checkBootTime();
    const bool newLogin = !m_relogin || afterRegistration;
    if (!prepareRequestBody(true, newLogin)) {
        qInfo().noquote() << typeName() + QStringLiteral(": Can't make request.");
        return nullptr;
    }
    url = QUrl(KorvoServerEndpoints::endpoint(QStringLiteral("/doLogin.php")));
    auto *request = new KorvoHttpRequest(QHttpMultiPart::FormDataType, 0);
    request->url = url;
    request->addTextPart(QStringLiteral("json_secure"), encryptedJson);
    request->addTextPart(QStringLiteral("json_id"), jsonId);
    return request;
}

bool KorvoLoginContext::createLoginSession()
{
    int accountStatus = 0;
    KorvoAccount::validateAccountTable(accountStatus);
    if (accountStatus != 1) {
        result = -1;
        errorText = KorvoStatusStrings::statusText(accountStatus);
        if (!m_relogin)
            closeDatabaseAfterFailure();
        return false;
    }
    if (KorvoSessionState::activeSession())
        KorvoSession::detachActiveSession();
    auto view = std::make_unique<KorvoAccountSessionView>(new KorvoAccount(1, nullptr));
    auto *session = new KorvoSession(std::move(view), m_password, m_deviceId, KorvoAppContext::applicationContext(),
                                     m_protocolVersion);
    if (session->status() != 1) {
        closeDatabaseAfterFailure();
        result = -1;
        errorText = QStringLiteral("Error during login");
        if (m_password.isEmpty() && session->status() == -7)
            apiStatus = 82;
        qInfo().noquote() << typeName() + QStringLiteral(": Error, ") + KorvoStatusStrings::statusText(session->status());
        delete session;
        return false;
    }
    // The creator takes the session over with the completed context.
    m_session = session;
    if (!m_relogin)
        KorvoSession::setCorrelationId(KorvoSession::newCorrelationId());
    return true;
}

void KorvoLoginContext::checkBootTime()
{
    auto *view = m_session ? dynamic_cast<KorvoAccountSessionView *>(m_session->account()) : nullptr;
    if (!view || !view->record())
        return;
    m_storedBootTime = view->record()->bootTime;
    m_bootMatch = bootTimesMatch(m_systemBootTime, m_storedBootTime, KorvoLog::production());
}

void KorvoLoginContext::storeBootTime()
{
    auto *view = m_session ? dynamic_cast<KorvoAccountSessionView *>(m_session->account()) : nullptr;
    if (!view || !view->record())
        return;
    view->record()->bootTime = m_systemBootTime;
    view->save();
}

bool KorvoLoginContext::buildRequestJson(QJsonObject &json)
{
    if (!m_oneTimePasscode.isEmpty())
        json.insert(QStringLiteral("otp"), m_oneTimePasscode);
    json.insert(QStringLiteral("apns"), QStringLiteral("0"));
    json.insert(QStringLiteral("gcm"), QStringLiteral("0"));
    if (m_resetPassword || m_changePasswordLogin)
        json.insert(QStringLiteral("resetpwflag"), 1);
    json.insert(QStringLiteral("version"), m_protocolVersion);
    const auto addToken = [&json](const char *name, const QString &value) {
        if (!value.isEmpty())
            json.insert(QLatin1String(name), value);
    };
    addToken("oidc_access_token", oidcAccessToken);
    addToken("oidc_refresh_token", oidcRefreshToken);
    addToken("oidc_id_token", oidcIdToken);
    if (!m_relogin) {
        // The new session key the receipt comes back sealed with.
        const QByteArray sessionKey = KorvoSessionState::activeSessionKey();
        if (sessionKey.isEmpty())
            return false;
        json.insert(QStringLiteral("session_key"), QString::fromLatin1(sessionKey.toBase64()));
    }
    return true;
}

// --- Reply -------------------------------------------------------------------

bool KorvoLoginContext::processResponse()
{
    logElapsedTime(QString(), QStringLiteral("Benchmark Load Time (Login Response Received)"));
    if (!m_session) {
        failLogin(-2, QStringLiteral("Internal error - No active session."));
        return false;
    }
    qDebug().noquote() << typeName() + QStringLiteral(": login reply received");
    if (replyBody.size() <= 4) {
        bool ok = false;
        const int code = replyBody.trimmed().toInt(&ok);
        // "0" carries no receipt: it is no success, and failing it is the
        // only way the creator hears of it.
        failLogin(ok && code != 0 ? code : -2, ok && code != 0 ? QString() : QStringLiteral("Internal error - Could not decode a login receipt."));
        return false;
    }
    const QByteArray plain = decryptInSessionBytes(replyBody);
    const QJsonObject receipt = QJsonDocument::fromJson(plain).object();
    if (receipt.isEmpty()) {
        failLogin(-2, QStringLiteral("Internal error - Could not decode a login receipt."));
        return false;
    }
    qint64 serverTime = 0;
    if (readJsonLong(serverTime, receipt, QStringLiteral("time")))
        KorvoSession::startWithServerTime(m_session, serverTime);
    QString directory;
    if (readJsonString(directory, receipt, QStringLiteral("directory_server"))) {
        KorvoServerEndpoints::setDirectoryBaseUrl(directory);
        KorvoServerEndpoints::buildEndpointTable();
    }
    int pwflag = 0;
    suspendFlag = 0;
    readJsonInt(suspendFlag, receipt, QStringLiteral("suspend_flag"));
    readJsonInt(pwflag, receipt, QStringLiteral("pwflag"));
    if (pwflag == 2) {
        applyLoginSettings(receipt);
        commitStagedFiles();
        complete();
        return true;
    }
    if (m_resetPassword) {
        qInfo().noquote() << typeName() + QStringLiteral(": Reset Password succeeded.");
        commitStagedFiles();
        complete();
        return true;
    }
    if (suspendFlag == 2) {
        failLogin(-1, QStringLiteral("Unable to unlock device"));
        return false;
    }
    if (pwflag == 1) {
        applyLoginSettings(receipt);
        if (suspendFlag == 0) {
            failLogin(-1, QStringLiteral("Invalid password"));
            return false;
        }
        m_oldPassword = m_password;
        m_resetPassword = true;
        m_phase = PhaseRegister;
        qInfo().noquote() << typeName()
                                 + QStringLiteral(": Entering change password registration, from processResponse(), resetPassword = 1");
        if (!resubmit())
            failLogin(-2, QStringLiteral("Internal error - the login could not be sent again."));
        return true;
    }
    applyLoginSettings(receipt);
    if (!m_relogin)
        storeBootTime();
    EnvironmentMgr *environment = KorvoRequestContext::environment();
    if (!permissions.isEmpty() && environment) {
        qInfo().noquote() << typeName() + QStringLiteral(": User settings init/refresh to environment.");
        environment->applyUserSettingsText(permissions, true);
    }
    logElapsedTime(QString(), QStringLiteral("Benchmark Load Time (Login Response Processed)"));
    commitStagedFiles();
    complete();
    return true;
}

void KorvoLoginContext::failLogin(int code, const QString &text)
{
    if (code == 0)
        return;
    if (!m_relogin)
        closeDatabaseAfterFailure();
    apiStatus = code;
    if (code == -1 || code == -2)
        result = -1;
    errorText = text.isEmpty() ? KorvoAPICodeStrings::messageForCode(code) : text;
    qInfo().noquote() << typeName() + QStringLiteral(":  Failed, Error = ") + errorText;
    discardStagedFiles();
    complete();
}

bool KorvoLoginContext::handleNetworkError(bool)
{
    // Never retried here: the creator decides (relogins are scheduled).
    discardStagedFiles();
    complete();
    return true;
}

void KorvoLoginContext::complete()
{
    if (m_completed)
        return;
    m_completed = true;
    emit signalRequestCompleted(this);
}

void KorvoLoginContext::closeDatabaseAfterFailure()
{
    m_bootMatch = false;
    m_keyOpenedDatabase = false;
    KorvoDBAdapter::closeDB();
}

void KorvoLoginContext::commitStagedFiles()
{
    if (!m_filesStaged)
        return;
    m_filesStaged = false;
    if (!m_newDeviceSalt.isEmpty() && !KorvoDeviceSaltStage::commit())
        qCritical().noquote() << typeName() + QStringLiteral(": the new device salt could not replace the old one");
    if (!KorvoDBAdapter::commitStagedDBKeyFile())
        qCritical().noquote() << typeName() + QStringLiteral(": the new key file could not replace the old one");
}

void KorvoLoginContext::discardStagedFiles()
{
    if (!m_filesStaged)
        return;
    m_filesStaged = false;
    KorvoDeviceSaltStage::discard();
    KorvoDBAdapter::discardStagedDBKeyFile();
}

void KorvoLoginContext::dbEvent(bool started)
{
    emit dbDownloadStarted(started ? 1 : 0);
}

// --- Settings ----------------------------------------------------------------

void KorvoLoginContext::applyLoginSettings(const QJsonObject &receipt)
{
    if (receipt.isEmpty())
        return;
    int update = 0;
    readJsonInt(update, receipt, QStringLiteral("update"));
    updateAvailable = update > 0;
    updateRequired = update > 1;
    int pwflag = 0;
    readJsonInt(pwflag, receipt, QStringLiteral("pwflag"));
    passwordChangedElsewhere = pwflag == 1;
    passwordFlag2 = pwflag == 2;
    readJsonBool(syncFlag, receipt, QStringLiteral("sync_flag"));
    readJsonBool(networkFlag, receipt, QStringLiteral("netflag"));
    readJsonBool(cloudNetwork, receipt, QStringLiteral("isUvoNetwork"));
    readJsonString(message, receipt, QStringLiteral("msg"));
    readJsonString(switchboardServer, receipt, QStringLiteral("switchboard_server"));
    readJsonString(switchboardToken, receipt, QStringLiteral("switchboard_token"));
    readJsonLong(automaticEnvironment, receipt, QStringLiteral("auto_env"));
    readJsonLong(clientVersionCode, receipt, QStringLiteral("cver"));
    readJsonLong(networkVersion, receipt, QStringLiteral("network_version"));
    readJsonBool(migrationNeeded, receipt, QStringLiteral("need_migration"));
    readJsonString(companyId, receipt, QStringLiteral("company_id"));
    readJsonBool(administrator, receipt, QStringLiteral("is_admin"));
    readJsonInt(userRefreshInterval, receipt, QStringLiteral("user_refresh_interval"));
    readJsonInt(fallbackKeyId, receipt, QStringLiteral("fallback_ecc_id"));
    readJsonInt(callApiVersion, receipt, QStringLiteral("call_api_version"));
    readJsonInt(fileApiVersion, receipt, QStringLiteral("file_api_version"));
    readJsonInt(mlsServiceStatus, receipt, QStringLiteral("mls_service_status"));
    readJsonBool(mlsIdentityOnly, receipt, QStringLiteral("mls_identity_only"));
    if (m_session) {
        m_session->switchboardServer = switchboardServer;
        m_session->switchboardToken = switchboardToken;
    }

    EnvironmentMgr *environment = KorvoRequestContext::environment();
    if (environment) {
        environment->setMlsIdentityOnly(mlsIdentityOnly);
        environment->setMlsServiceStatus(mlsIdentityOnly ? 0 : mlsServiceStatus);
    }
    if (readJsonLong(sessionExpiry, receipt, QStringLiteral("sessionExpiresAt"))) {
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        secondsToSessionExpiry = int(qMax<qint64>(0, sessionExpiry - now));
        if (environment)
            environment->setSessionExpiresAt(sessionExpiry);
    } else if (environment) {
        environment->setSessionExpiresAt(-1);
    }
    int userInfoVersion = 0;
    readJsonInt(userInfoVersion, receipt, QStringLiteral("get_user_info_version"));
    // The version also chooses the user-info endpoint ("/v2/..." above 1).
    KorvoServerEndpoints::setApiVersion(userInfoVersion);
    KorvoServerEndpoints::buildEndpointTable();
    KorvoServerEndpoints::rebuildUserInfoUrl();

    const QJsonObject env = receipt.value(QStringLiteral("env")).toObject();
    readJsonString(networkName, env, QStringLiteral("network"));
    int verificationFlow = 0;
    if (environment && readJsonInt(verificationFlow, receipt, QStringLiteral("userVerificationFlow")))
        environment->setUserVerificationFlow(verificationFlow);
    qint64 consentUpdatedAt = 0;
    if (environment) {
        if (readJsonLong(consentUpdatedAt, receipt, QStringLiteral("consentPopupUpdatedAt"))) {
            environment->setConsentPopupUpdatedAt(consentUpdatedAt);
        } else {
            environment->setConsentPopupConfig(QJsonObject());
            environment->setConsentPopupAcknowledged(false);
        }
    }
    readJsonString(fileStoreBucket, receipt, QStringLiteral("z4_bucket_id"));
    readJsonString(fileStoreAccessKey, receipt, QStringLiteral("z4_access_key"));
    readJsonString(fileStoreAccessSecret, receipt, QStringLiteral("z4_access_secret"));
    readJsonString(fileStoreUrl, receipt, QStringLiteral("z4_url"));
    readJsonString(fileStoreRegion, receipt, QStringLiteral("z4_region"));
    readJsonInt(fileStoreIsLocal, receipt, QStringLiteral("z4_is_local"));
    readJsonBytes(recoveryData, receipt, QStringLiteral("recovery_data"));
    readJsonBytes(passwordKeyRecoveryData, receipt, QStringLiteral("password_key_recovery_data"));
    readJsonBool(showRecoveryKey, receipt, QStringLiteral("show_recovery_key"));
    readJsonLong(networkConfigModified, receipt, QStringLiteral("network_config_modified"));
    readJsonString(securityGroupId, receipt, QStringLiteral("security_group_id"));
    readJsonBool(networkInvitesAllowed, receipt, QStringLiteral("allow_network_invites"));
    readPendingActions(receipt);
    if (receipt.value(QStringLiteral("permissions")).isObject())
        permissions = QString::fromUtf8(
            QJsonDocument(receipt.value(QStringLiteral("permissions")).toObject()).toJson(QJsonDocument::Compact));
}

void KorvoLoginContext::readPendingActions(const QJsonObject &receipt)
{
    const QJsonObject pending = receipt.value(QStringLiteral("pending_actions")).toObject();
    if (pending.value(QStringLiteral("device_sync")).isObject()) {
        const QJsonObject sync = pending.value(QStringLiteral("device_sync")).toObject();
        pendingDeviceSync = true;
        int accept = 0;
        readJsonInt(accept, sync, QStringLiteral("accept_message_backup"));
        acceptMessageBackup = accept != 0;
        QString key;
        readJsonString(key, sync, QStringLiteral("new_device_pubkey"));
        newDevicePublicKey = key.toUtf8();
        qInfo().noquote() << typeName() + QStringLiteral(": PENDING DEVICE SYNC: New Device Pubkey(")
                                 + QString::number(newDevicePublicKey.size()) + QStringLiteral(") = ") + key;
        qInfo().noquote() << typeName() + QStringLiteral(": PENDING DEVICE SYNC: accept_message_backup = ")
                                 + (acceptMessageBackup ? QStringLiteral("1") : QStringLiteral("0"));
    }
    if (pending.value(QStringLiteral("ato")).isObject()) {
        const QJsonObject ato = pending.value(QStringLiteral("ato")).toObject();
        pendingAccountTakeover = true;
        readJsonString(accountTakeoverCode, ato, QStringLiteral("code"));
        readJsonBool(accountTakeoverHidden, ato, QStringLiteral("hideRequest"));
        // The code itself stays out of the log.
        qDebug().noquote() << typeName() + QStringLiteral(": pending account-takeover request, hide = ")
                                  + (accountTakeoverHidden ? QStringLiteral("1") : QStringLiteral("0"));
    }
}

// --- JSON readers --------------------------------------------------------------

namespace {

bool present(const QString &typeName, const QJsonObject &object, const QString &key)
{
    if (object.contains(key))
        return true;
    qDebug().noquote() << typeName + QStringLiteral(": JsonObject key doesnt exist keeping default value, key = ") + key;
    return false;
}

} // namespace

bool KorvoLoginContext::readJsonInt(int &out, const QJsonObject &object, const QString &key) const
{
    if (!present(typeName(), object, key))
        return false;
    const QJsonValue value = object.value(key);
    if (value.isDouble()) {
        out = value.toInt();
        return true;
    }
    bool ok = false;
    const int number = value.toString().toInt(&ok);
    if (ok)
        out = number;
    return ok;
}

bool KorvoLoginContext::readJsonLong(qint64 &out, const QJsonObject &object, const QString &key) const
{
    if (!present(typeName(), object, key))
        return false;
    const QJsonValue value = object.value(key);
    if (value.isDouble()) {
        out = qint64(value.toDouble());
        return true;
    }
    bool ok = false;
    const qint64 number = value.toString().toLongLong(&ok);
    if (ok)
        out = number;
    return ok;
}

bool KorvoLoginContext::readJsonBytes(QByteArray &out, const QJsonObject &object, const QString &key) const
{
    if (!present(typeName(), object, key) || !object.value(key).isString())
        return false;
    out = QByteArray::fromBase64(object.value(key).toString().toLatin1());
    return true;
}

bool KorvoLoginContext::readJsonString(QString &out, const QJsonObject &object, const QString &key) const
{
    if (!present(typeName(), object, key) || !object.value(key).isString())
        return false;
    out = object.value(key).toString();
    return true;
}

bool KorvoLoginContext::readJsonBool(bool &out, const QJsonObject &object, const QString &key) const
{
    if (!present(typeName(), object, key))
        return false;
    const QJsonValue value = object.value(key);
    if (value.isBool())
        out = value.toBool();
    else if (value.isDouble())
        out = value.toInt() != 0;
    else
        return false;
    return true;
}

} // namespace KorvoCore
