#include "environment/EnvironmentBootstrap.h"

#include "environment/CertificatePins.h"
#include "environment/EnvironmentMgr.h"
#include "environment/EnvironmentQueries.h"
#include "settings/KorvoSettings.h"
#include "settings/KorvoSettingsSecrets.h"
#include "settings/KorvoSettingsStore.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSettings>
#include <QtDebug>

namespace {

const QString kKeyHeader = QStringLiteral("-----BEGIN PUBLIC KEY-----");
const QString kKeyFooter = QStringLiteral("-----END PUBLIC KEY-----");
const QString kApiSuffix = QStringLiteral("/117/src");

QStringList stringList(const QJsonValue &value)
{
    QStringList out;
    for (const QJsonValue &v : value.toArray())
        out << v.toString();
    return out;
}

// Drops an API-version ending ("/NNN/src") and writes the shortened URL back.
QString trimApiEnding(QSettings *store, const QString &key, const QString &url)
{
    static const QRegularExpression ending(QStringLiteral("/\\d{3,3}/src$"));
    QString shortened = url;
    if (ending.match(url).hasMatch()) {
        shortened.remove(ending);
        store->setValue(key, shortened);
        KorvoSettingsStore::syncStore(store);
    }
    return shortened;
}

// A host name or address with an optional port, and nothing else: no user
// part, path, query or fragment can ride into the base URL.
bool isPlainHost(const QString &host)
{
    static const QRegularExpression pattern(QStringLiteral(
        "^(?:(?:[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?)(?:\\.[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*"
        "|\\[[0-9A-Fa-f:.]+\\])(?::([0-9]{1,5}))?$"));
    const QRegularExpressionMatch match = pattern.match(host);
    if (!match.hasMatch() || host.size() > 260)
        return false;
    const QString port = match.captured(1);
    return port.isEmpty() || (port.toInt() >= 1 && port.toInt() <= 65535);
}

const char *boolText(bool b) { return b ? "true" : "false"; }

} // namespace

EnvironmentBootstrap::EnvironmentBootstrap(EnvironmentMgr &policy, CertificatePins &pins,
                                           const EnvironmentQueries &queries, QObject *parent)
    : QObject(parent)
    , m_policy(policy)
    , m_pins(pins)
    , m_queries(queries)
{
}

bool EnvironmentBootstrap::acceptDocument(const QJsonObject &doc)
{
    if (doc.isEmpty()) {
        m_lastConfigError = QStringLiteral("Bootstrap Error - Incorrect credentials");
        return false;
    }
    m_lastConfigError.clear();
    return true;
}

void EnvironmentBootstrap::applyServiceConfig(const QJsonObject &doc)
{
    const QString host = doc.value(QStringLiteral("serviceHost")).toString();
    if (!host.isEmpty() && !isPlainHost(host)) {
        qWarning() << "LOAD NETWORK CONFIG (bootstrap): serviceHost is not a host name; the server stays unchanged";
    } else if (!host.isEmpty()) {
        m_serviceHost = host;
        const QString url = QStringLiteral("https://") + host + kApiSuffix;
        emit configuredBaseUrlSet(url);
        qDebug() << "*** BASE URL" << url;
    }
    if (doc.contains(QStringLiteral("serviceSSLKeys")))
        applyPinTexts(stringList(doc.value(QStringLiteral("serviceSSLKeys"))));
    if (doc.contains(QStringLiteral("serviceRegKeys")))
        applyKeyEntries(stringList(doc.value(QStringLiteral("serviceRegKeys"))));
    m_pinnedCertificateTexts.removeDuplicates();
    m_registrationKeys.removeDuplicates();
    if (doc.contains(QStringLiteral("companyId"))) {
        m_companyId = doc.value(QStringLiteral("companyId")).toString();
    } else {
        qDebug() << "SSO CONFIG: disabled from config.";
        m_companyId.clear();
    }
}

void EnvironmentBootstrap::applyPinTexts(const QStringList &certs)
{
    qDebug() << "CERTS: " << certs.size();
    KorvoSettings *main = KorvoSettings::instance();
    if (certs.isEmpty()) {
        KorvoSettings::setCertPinningEnabled(main, false);
    } else if (CertificatePins::validCertificateCount(certs) == 0) {
        // Switching pinning on with nothing to pin would accept any chain.
        qWarning() << "LOAD NETWORK CONFIG (bootstrap): no valid certificate among" << certs.size()
                   << "entries; the previous pins stay";
    } else {
        KorvoSettings::setCertPinningEnabled(main, true);
        m_pinnedCertificateTexts = certs;
        m_pins.setPinnedCertificates(certs, QStringLiteral("(bootstrap)"));
    }
    qInfo().noquote() << QStringLiteral("LOAD NETWORK CONFIG (bootstrap): SSL certificate pinning is ")
            + QLatin1String(m_pins.isPinningActive() ? "ENABLED" : "DISABLED");
}

void EnvironmentBootstrap::applyKeyEntries(const QStringList &entries)
{
    qDebug() << "REG KEYS: " << entries.size();
    QStringList keys;
    for (const QString &entry : entries) {
        if (entry.isEmpty())
            continue;
        keys << (entry.contains(kKeyHeader)
                     ? entry
                     : kKeyHeader + QLatin1Char('\n') + entry + QLatin1Char('\n') + kKeyFooter);
    }
    keys.removeDuplicates(); // the transport gets each key once
    m_registrationKeys = keys;
    setRegistrationKeys(keys);
}

// The part the start and a refresh share: the base URL (the default one
// first) and the pinned certificates. False when the store holds none of
// `keys`.
bool EnvironmentBootstrap::applyStoredUrlAndPins(QSettings *store, const QStringList &keys,
                                                 const QString &phase)
{
    if (!store)
        return false;
    bool any = false;
    for (const QString &key : keys)
        any = any || store->contains(key);
    if (!any)
        return false;
    const QString prefix = QStringLiteral("LOAD NETWORK CONFIG ") + phase;
    const QString defaultUrl = store->value(QStringLiteral("DefaultBaseURL")).toString();
    const QString baseUrl = store->value(QStringLiteral("baseURL")).toString();
    if (!defaultUrl.isEmpty()) {
        qDebug() << qPrintable(prefix + QStringLiteral(": Using defaultBaseURL: ")) << defaultUrl;
        applyDefaultBaseUrl(store, defaultUrl);
    } else if (!baseUrl.isEmpty()) {
        qDebug() << qPrintable(prefix + QStringLiteral(": Using baseURL: ")) << baseUrl;
        applyBaseUrl(store, baseUrl);
    }
    m_pins.setPinnedCertificates(store->value(QStringLiteral("certs")).toStringList(), phase);
    return true;
}

bool EnvironmentBootstrap::loadNetworkConfigFromSettings(QSettings *store)
{
    const QStringList keys{QStringLiteral("baseURL"), QStringLiteral("DefaultBaseURL"),
                           QStringLiteral("certs"), QStringLiteral("keys"),
                           QStringLiteral("networkToken")};
    if (!applyStoredUrlAndPins(store, keys, QStringLiteral("(init)")))
        return false;
    setRegistrationKeys(store->value(QStringLiteral("keys")).toStringList());
    const QString token = KorvoSettingsSecrets::reveal(store->value(QStringLiteral("networkToken")).toString());
    if (!token.isEmpty() && token != m_policy.networkToken())
        m_policy.setNetworkToken(token);
    if (store->contains(QStringLiteral("emailAsUserId"))) {
        m_policy.setEmailAsUserIdMode(store->value(QStringLiteral("emailAsUserId")).toBool());
        qInfo() << "LOAD NETWORK CONFIG (init): succesfully retrieved usernameMode flag from network config.";
    } else {
        m_usernameModePending = true;
        qWarning().noquote() << "LOAD NETWORK CONFIG (init): failed retrieval of usernameMode flag from network config. "
                                "Will patch on first succssful login.";
    }
    return true;
}

bool EnvironmentBootstrap::refreshNetworkConfigFromSettings(QSettings *store)
{
    const QStringList keys{QStringLiteral("baseURL"), QStringLiteral("DefaultBaseURL"),
                           QStringLiteral("certs")};
    return applyStoredUrlAndPins(store, keys, QStringLiteral("(refresh)"));
}

void EnvironmentBootstrap::applyBaseUrl(QSettings *store, const QString &url)
{
    const QString base = store ? trimApiEnding(store, QStringLiteral("baseURL"), url) : url;
    emit configuredBaseUrlSet(base + kApiSuffix);
}

void EnvironmentBootstrap::applyDefaultBaseUrl(QSettings *store, const QString &url)
{
    const QString base = store ? trimApiEnding(store, QStringLiteral("DefaultBaseURL"), url) : url;
    emit defaultBaseUrlSet(base + kApiSuffix);
}

void EnvironmentBootstrap::saveNetworkConfig(QSettings *store)
{
    if (!store)
        return;
    QString url = m_queries.configuredBaseUrl();
    if (url.isEmpty())
        url = m_queries.defaultBaseUrl();
    // The token is an access secret: kept like the other settings secrets,
    // never in the clear. Unprotectable, the stored one stays.
    QString token;
    const bool tokenSealed = KorvoSettingsSecrets::tryProtect(m_policy.networkToken(), &token);
    KorvoSettingsStore::Locker lock(store);
    store->setValue(QStringLiteral("baseURL"), url);
    store->setValue(QStringLiteral("certs"), m_pinnedCertificateTexts);
    store->setValue(QStringLiteral("keys"), m_registrationKeys);
    if (tokenSealed)
        store->setValue(QStringLiteral("networkToken"), token);
    else
        qWarning() << "LOAD NETWORK CONFIG: the network token could not be protected; it is not saved";
    store->setValue(QStringLiteral("emailAsUserId"), m_policy.emailAsUserIdMode());
    KorvoSettingsStore::syncStore(store);
}

bool EnvironmentBootstrap::patchEmailAsUserIdAtLogin(const QString &userId, QSettings *store,
                                                     QSettings *defaultStore)
{
    if (!m_usernameModePending)
        return false;
    const bool mode = m_queries.isValidEmail(userId.toLower());
    m_policy.setEmailAsUserIdMode(mode);
    for (QSettings *s : {store, defaultStore}) {
        if (s) {
            s->setValue(QStringLiteral("emailAsUserId"), mode);
            KorvoSettingsStore::syncStore(s);
        }
    }
    qWarning().noquote() << QStringLiteral("LOAD NETWORK CONFIG (login): successfully patched userNameMode(emailAsUserId) flag for network config.")
            + QStringLiteral("\n\tUserId = ")
            + (m_queries.logRedaction() ? QStringLiteral("<redacted>") : userId)
            + QStringLiteral(", emailAsUserIdMode = ") + QLatin1String(boolText(mode));
    m_usernameModePending = false;
    return true;
}

void EnvironmentBootstrap::setRegistrationKeys(const QStringList &pemKeys)
{
    if (!pemKeys.isEmpty())
        emit serverKeysSet(pemKeys);
}

void EnvironmentBootstrap::clear()
{
    m_pinnedCertificateTexts.clear();
    m_serviceHost.clear();
    m_registrationKeys.clear();
}

void EnvironmentBootstrap::resetTransport()
{
    emit configuredBaseUrlSet(QString());
    CertificatePins::useSystemCaCertificates();
    emit serverKeysSet(QStringList());
}
