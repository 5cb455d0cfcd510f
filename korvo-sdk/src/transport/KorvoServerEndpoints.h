#pragma once

#include <QList>
#include <QSslError>
#include <QString>

class EnvironmentMgr;

namespace KorvoCore {

// The server the client talks to: the base URL (a configured one wins over
// the default), the endpoint URLs built from it, host and port, and the rule
// for which TLS errors may be ignored. Process-wide; written at start-up,
// server selection and sign-in, read by request contexts on any thread.
class KorvoServerEndpoints
{
public:
    KorvoServerEndpoints() = delete;

    // The part of some base URLs that only the ".php" endpoints keep.
    static constexpr const char *legacyPrefix = "/117/src";

    static void setServerBaseUrl(const QString &url, bool force);
    static void setServerBaseUrls(const QString &baseUrl, const QString &directoryUrl);
    static void setBaseUrlLocked(bool locked);
    static bool baseUrlLocked();
    static void setDirectoryBaseUrl(const QString &url);
    static void setApiVersion(int version);
    static int apiVersion();
    static void setDeviceIdSuffix(const QString &suffix);
    static QString deviceIdSuffix();
    static bool deviceIdSuffixSet();
    // The bot edition registers and provisions through its own paths.
    static void setBotClient(bool bot);

    static QString configuredBaseUrl();
    static QString defaultBaseUrl();
    static QString effectiveBaseUrl();
    static QString strippedBaseUrl();

    static void buildEndpointTable();
    // The URL of a table path ("/doLogin.php", "/api/call/start", "/register"
    // of the API v1 form, ...) as of the last build; empty for other paths.
    static QString endpoint(const QString &path);
    // The user-info URL, rebuilt for the current API version (the sign-in
    // reply does this after setting the version).
    static QString userInfoUrl();
    static void rebuildUserInfoUrl();

    static QString directoryIndexUrl();
    static QString directorySearchUrl();
    static QString pushDeviceUrl();
    static QString switchboardUrl();
    static QString apiV1Url(const QString &path);

    static QString serverHost();
    static int serverPort();
    static QString hostWithoutPrefix();

    // True when every error may be ignored: the certificate-chain and host
    // name kinds only while pinning is active, nothing else ever.
    static bool logSslErrors(const QList<QSslError> &errors);
    // Where logSslErrors learns whether pinning is active; not owned.
    static void setEnvironment(EnvironmentMgr *environment);

    // Forget everything; for tests.
    static void resetForTest();
};

} // namespace KorvoCore
