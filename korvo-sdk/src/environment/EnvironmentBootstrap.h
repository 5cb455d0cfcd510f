#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class CertificatePins;
class EnvironmentMgr;
class EnvironmentQueries;
class QJsonObject;
class QSettings;

// The bootstrap configuration of an on-premises network: its service host
// and base URLs, the certificate texts it pins, the server registration keys
// and the company id, read from the bootstrap document or the network's
// settings store and written back to it. Owned by the environment manager,
// whose policy values (network token, e-mail-as-user-id mode) it reads and
// sets; the pins themselves are kept by CertificatePins.
class EnvironmentBootstrap : public QObject
{
    Q_OBJECT
public:
    EnvironmentBootstrap(EnvironmentMgr &policy, CertificatePins &pins,
                         const EnvironmentQueries &queries, QObject *parent = nullptr);

    QString companyId() const { return m_companyId; }
    QString serviceHost() const { return m_serviceHost; }
    QStringList pinnedCertificateTexts() const { return m_pinnedCertificateTexts; }
    QStringList registrationKeys() const { return m_registrationKeys; }
    bool usernameModePending() const { return m_usernameModePending; }
    QString lastConfigError() const { return m_lastConfigError; }

    // False, with the error text kept, for an empty document.
    bool acceptDocument(const QJsonObject &doc);
    // The service part of a bootstrap document: host and base URL, pinned
    // certificates, registration keys and company id.
    void applyServiceConfig(const QJsonObject &doc);
    bool loadNetworkConfigFromSettings(QSettings *store);
    bool refreshNetworkConfigFromSettings(QSettings *store);
    void saveNetworkConfig(QSettings *store);
    bool patchEmailAsUserIdAtLogin(const QString &userId, QSettings *store, QSettings *defaultStore);
    void applyBaseUrl(QSettings *store, const QString &url);
    void applyDefaultBaseUrl(QSettings *store, const QString &url);
    // Installs server registration keys on the transport; an empty list is ignored.
    void setRegistrationKeys(const QStringList &pemKeys);
    // Forgets the host, certificate texts and keys without telling anyone.
    void clear();
    // Puts the transport back to its defaults and the system's CAs.
    void resetTransport();

signals:
    // Commands to the request transport.
    void configuredBaseUrlSet(const QString &url);
    void defaultBaseUrlSet(const QString &url);
    void serverKeysSet(const QStringList &pemKeys);

private:
    void applyPinTexts(const QStringList &certs);
    void applyKeyEntries(const QStringList &entries);
    bool applyStoredUrlAndPins(QSettings *store, const QStringList &keys, const QString &phase);

    EnvironmentMgr &m_policy;
    CertificatePins &m_pins;
    const EnvironmentQueries &m_queries;
    QString m_companyId;
    QString m_serviceHost;
    QStringList m_pinnedCertificateTexts;
    QStringList m_registrationKeys;
    bool m_usernameModePending = false;
    QString m_lastConfigError;
};
