#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

class KorvoNetworkPolicy;
class KorvoSessionCodec;
class KorvoSettingsRuntime;
class QObject;
class QSettings;

// The questions the settings classes ask of the layers above, each answered
// by the interface handed in or, while none is, by the fallback named beside
// it. The interfaces are not owned; whoever hands one in keeps it alive until
// it hands in another or the asking object is gone.
class KorvoSettingsQueries
{
public:
    void setNetworkPolicy(KorvoNetworkPolicy *policy) { m_policy = policy; }
    void setSessionCodec(KorvoSessionCodec *codec) { m_codec = codec; }
    void setRuntime(KorvoSettingsRuntime *runtime) { m_runtime = runtime; }

    // Network policy.
    QObject *policyNotifier() const;             // none
    bool enabled2FA() const;                     // false
    bool active2FA() const;                      // false
    bool forceTcpCall() const;                   // false
    bool mlsServiceEnabled() const;              // false
    bool mlsProtocolEnabled() const;             // false
    bool locationEnabled() const;                // false
    bool locationAllowMaps() const;              // false
    bool enableFileManagement() const;           // false
    bool presenceAllowed() const;                // true
    bool alwaysReauthenticate() const;           // false
    std::optional<bool> koaPolicyEnabled() const; // nullopt

    // Session.
    bool hasSessionCodec() const { return m_codec != nullptr; }
    QByteArray encryptLocalString(const QString &text) const;            // empty
    QString decryptLocalString(const QByteArray &bytes, bool *ok) const; // empty, *ok false
    bool cachedDBKeyExists() const;                                      // false
    std::optional<QString> legacyPasswordFromPair(const QByteArray &cacheKey,
                                                  const QByteArray &wrapped) const; // nullopt

    // Runtime.
    QString transportBaseUrl() const;         // the edition default
    bool hasKoaVendor() const;                // false
    QSettings *serverListStore() const;       // none
    QSettings *runtimeServerListStore() const; // none
    bool closeCrashReporter() const;          // true

private:
    KorvoNetworkPolicy *m_policy = nullptr;
    KorvoSessionCodec *m_codec = nullptr;
    KorvoSettingsRuntime *m_runtime = nullptr;
};
