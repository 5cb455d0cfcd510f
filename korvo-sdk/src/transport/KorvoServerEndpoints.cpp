#include "transport/KorvoServerEndpoints.h"

#include "environment/EnvironmentMgr.h"

#include <QHash>
#include <QReadWriteLock>
#include <QStringList>
#include <QtDebug>

#include <atomic>

namespace KorvoCore {

namespace {

const QStringList &plainPaths()
{
    static const QStringList paths = {
        "/newMessageCheck.php", "/postMessage.php", "/getUserInfo.php", "/downloadMessage.php",
        "/doLogin.php", "/getQRCode.php", "/confirmTwoFactor.php", "/registerBotUserCheck.php",
        "/registerBotUser.php", "/registerUserCheck.php", "/registerUser.php", "/setUserProperty.php",
        "/getSelfInfo.php", "/doSuspend.php", "/linkExternalID.php", "/verifyUserRegistrationCode.php",
        "/skipExternalId.php", "/getContacts.php", "/setContacts.php", "/getXUsers.php", "/rotateKey.php",
        "/setUserSig.php", "/doKill.php", "/doChangePw.php", "/doKillx.php", "/getEDirectory.php",
        "/setGroupBackup.php", "/getGroupBackup.php", "/setUserProfile.php", "/getUserProfile.php",
        "/provisionUser.php", "/getNetworkInfo.php", "/getNetworkInvites.php", "/joinNetwork.php",
        "/refuseNetwork.php", "/inviteUsers.php", "/setVerificationData.php", "/getVerificationData.php",
        "/initCall.php", "/getCallStatus.php", "/pushBug.php", "/getOpenIdConnectInfo.php",
        "/provisionSSOUser.php", "/doSSOLogout.php", "/doSSOReauth.php", "/createAccount.php",
        "/resetAccount.php", "/getSalt.php", "/accountAuth.php", "/legacyMigration.php", "/addDevice.php",
        "/pushNewDevice.php", "/getUserStatus.php", "/getNetworkConfig.php", "/getQuickResponses.php",
        "/heartbeat.php", "/getBotDirectory.php", "/userExists.php", "/newFreeUser.php",
        "/inviteFreeUser.php", "/getAdminConsoleToken.php", "/isEmailVerified.php", "/atoUpdate.php",
    };
    return paths;
}

const QStringList &strippedPaths()
{
    static const QStringList paths = {"/api/call/start", "/api/call/status", "/fileproxy/upload",
                                      "/fileproxy/download"};
    return paths;
}

const QStringList &apiV1Paths()
{
    static const QStringList paths = {
        "/register", "/sso/reauthenticate", "/attestation/create", "/attestation/get", "/room/get",
        "/user/rooms", "/translation/credentials", "/plome/register-profile", "/meetings/id",
        "/meetings", "/meetings/join-authorize", "/meetings/join", "/meetings/end",
    };
    return paths;
}

struct Addresses
{
    QReadWriteLock lock;
    QString defaultBaseUrl;
    QString configuredBaseUrl;
    bool baseUrlLocked = false;
    QString defaultDirectoryUrl;
    QString configuredDirectoryUrl;
    int apiVersion = 0;
    QString deviceIdSuffix;
    bool deviceIdSuffixSet = false;
    bool botClient = false;
    QHash<QString, QString> table;
    QString userInfoUrl;
};

Addresses &addresses()
{
    static Addresses values;
    return values;
}

std::atomic<EnvironmentMgr *> environmentMgr{nullptr};

QString effectiveLocked(const Addresses &a)
{
    return a.configuredBaseUrl.isEmpty() ? a.defaultBaseUrl : a.configuredBaseUrl;
}

QString strippedLocked(const Addresses &a)
{
    QString base = effectiveLocked(a);
    return base.remove(QLatin1String(KorvoServerEndpoints::legacyPrefix));
}

QString userInfoPath(int apiVersion)
{
    return apiVersion >= 2 ? QStringLiteral("/v2/getUserInfo.php") : QStringLiteral("/getUserInfo.php");
}

void buildLocked(Addresses &a)
{
    const QString base = effectiveLocked(a);
    const QString stripped = strippedLocked(a);
    a.table.clear();
    for (const QString &path : plainPaths()) {
        QString actual = path;
        if (path == QLatin1String("/getUserInfo.php"))
            actual = userInfoPath(a.apiVersion);
        else if (path == QLatin1String("/provisionUser.php") && a.botClient)
            actual = QStringLiteral("/provisionBotUser.php");
        a.table.insert(path, base + actual);
    }
    for (const QString &path : strippedPaths())
        a.table.insert(path, stripped + path);
    for (const QString &path : apiV1Paths())
        a.table.insert(path, stripped + QStringLiteral("/api/v1") + path);
    a.userInfoUrl = a.table.value(QStringLiteral("/getUserInfo.php"));
}

// The base URL without its scheme.
QString withoutScheme(QString url)
{
    if (url.startsWith(QLatin1String("http://")) || url.startsWith(QLatin1String("https://")))
        url = url.mid(url.indexOf(QLatin1String("//")) + 2);
    return url;
}

} // namespace

void KorvoServerEndpoints::setServerBaseUrl(const QString &url, bool force)
{
    Addresses &a = addresses();
    QWriteLocker lock(&a.lock);
    if (a.baseUrlLocked && !force)
        return;
    a.configuredBaseUrl = url;
    buildLocked(a);
}

void KorvoServerEndpoints::setServerBaseUrls(const QString &baseUrl, const QString &directoryUrl)
{
    Addresses &a = addresses();
    QWriteLocker lock(&a.lock);
    a.defaultBaseUrl = baseUrl;
    a.defaultDirectoryUrl = directoryUrl;
    buildLocked(a);
}

void KorvoServerEndpoints::setBaseUrlLocked(bool locked)
{
    QWriteLocker lock(&addresses().lock);
    addresses().baseUrlLocked = locked;
}

bool KorvoServerEndpoints::baseUrlLocked()
{
    QReadLocker lock(&addresses().lock);
    return addresses().baseUrlLocked;
}

void KorvoServerEndpoints::setDirectoryBaseUrl(const QString &url)
{
    QWriteLocker lock(&addresses().lock);
    addresses().configuredDirectoryUrl = url;
}

void KorvoServerEndpoints::setApiVersion(int version)
{
    QWriteLocker lock(&addresses().lock);
    addresses().apiVersion = version;
}

int KorvoServerEndpoints::apiVersion()
{
    QReadLocker lock(&addresses().lock);
    return addresses().apiVersion;
}

void KorvoServerEndpoints::setDeviceIdSuffix(const QString &suffix)
{
    QWriteLocker lock(&addresses().lock);
    addresses().deviceIdSuffix = suffix;
    addresses().deviceIdSuffixSet = true;
}

QString KorvoServerEndpoints::deviceIdSuffix()
{
    QReadLocker lock(&addresses().lock);
    return addresses().deviceIdSuffix;
}

bool KorvoServerEndpoints::deviceIdSuffixSet()
{
    QReadLocker lock(&addresses().lock);
    return addresses().deviceIdSuffixSet;
}

void KorvoServerEndpoints::setBotClient(bool bot)
{
    QWriteLocker lock(&addresses().lock);
    addresses().botClient = bot;
}

QString KorvoServerEndpoints::configuredBaseUrl()
{
    QReadLocker lock(&addresses().lock);
    return addresses().configuredBaseUrl;
}

QString KorvoServerEndpoints::defaultBaseUrl()
{
    QReadLocker lock(&addresses().lock);
    return addresses().defaultBaseUrl;
}

QString KorvoServerEndpoints::effectiveBaseUrl()
{
    QReadLocker lock(&addresses().lock);
    return effectiveLocked(addresses());
}

QString KorvoServerEndpoints::strippedBaseUrl()
{
    QReadLocker lock(&addresses().lock);
    return strippedLocked(addresses());
}

void KorvoServerEndpoints::buildEndpointTable()
{
    QWriteLocker lock(&addresses().lock);
    buildLocked(addresses());
}

QString KorvoServerEndpoints::endpoint(const QString &path)
{
    QReadLocker lock(&addresses().lock);
    if (path == QLatin1String("/getUserInfo.php"))
        return addresses().userInfoUrl;
    return addresses().table.value(path);
}

QString KorvoServerEndpoints::userInfoUrl()
{
    return endpoint(QStringLiteral("/getUserInfo.php"));
}

void KorvoServerEndpoints::rebuildUserInfoUrl()
{
    Addresses &a = addresses();
    QWriteLocker lock(&a.lock);
    a.userInfoUrl = effectiveLocked(a) + userInfoPath(a.apiVersion);
}

QString KorvoServerEndpoints::directoryIndexUrl() { return strippedBaseUrl() + QStringLiteral("/directory/index"); }
QString KorvoServerEndpoints::directorySearchUrl() { return strippedBaseUrl() + QStringLiteral("/directory/search"); }
QString KorvoServerEndpoints::pushDeviceUrl() { return strippedBaseUrl() + QStringLiteral("/push-device"); }
QString KorvoServerEndpoints::switchboardUrl() { return strippedBaseUrl() + QStringLiteral("/switchboard"); }

QString KorvoServerEndpoints::apiV1Url(const QString &path)
{
    return strippedBaseUrl() + QStringLiteral("/api/v1") + path;
}

QString KorvoServerEndpoints::serverHost()
{
    const QString rest = withoutScheme(effectiveBaseUrl());
    const int colon = int(rest.indexOf(QLatin1Char(':')));
    if (colon >= 0)
        return rest.left(colon);
    const int slash = int(rest.indexOf(QLatin1Char('/'), 1));
    return slash > 0 ? rest.left(slash) : rest;
}

int KorvoServerEndpoints::serverPort()
{
    const QString rest = withoutScheme(effectiveBaseUrl());
    const int colon = int(rest.indexOf(QLatin1Char(':')));
    if (colon < 0)
        return 443;
    const int slash = int(rest.indexOf(QLatin1Char('/'), colon));
    const QString digits = slash < 0 ? rest.mid(colon + 1) : rest.mid(colon + 1, slash - colon - 1);
    bool ok = false;
    const int port = digits.toInt(&ok);
    return ok ? port : 0;
}

QString KorvoServerEndpoints::hostWithoutPrefix()
{
    return serverHost().remove(QLatin1String(legacyPrefix));
}

void KorvoServerEndpoints::setEnvironment(EnvironmentMgr *environment)
{
    environmentMgr.store(environment);
}

bool KorvoServerEndpoints::logSslErrors(const QList<QSslError> &errors)
{
    EnvironmentMgr *env = environmentMgr.load();
    const bool pinningActive = env && env->isPinningActive();
    int refused = 0;
    for (const QSslError &error : errors) {
        switch (error.error()) {
        case QSslError::UnableToGetIssuerCertificate:
        case QSslError::SelfSignedCertificate:
        case QSslError::SelfSignedCertificateInChain:
        case QSslError::UnableToGetLocalIssuerCertificate:
        case QSslError::InvalidPurpose:
        case QSslError::CertificateUntrusted:
        case QSslError::HostNameMismatch:
            refused += pinningActive ? 0 : 1;
            break;
        default:
            ++refused;
        }
    }
    if (refused == 0)
        return true;
    qCritical() << "*** SSL ERRORS " << errors;
    return false;
}

void KorvoServerEndpoints::resetForTest()
{
    Addresses &a = addresses();
    QWriteLocker lock(&a.lock);
    a.defaultBaseUrl.clear();
    a.configuredBaseUrl.clear();
    a.baseUrlLocked = false;
    a.defaultDirectoryUrl.clear();
    a.configuredDirectoryUrl.clear();
    a.apiVersion = 0;
    a.deviceIdSuffix.clear();
    a.deviceIdSuffixSet = false;
    a.botClient = false;
    a.table.clear();
    a.userInfoUrl.clear();
}

} // namespace KorvoCore
