#include "settings/KorvoSettingsQueries.h"

#include "settings/KorvoEdition.h"
#include "settings/KorvoNetworkPolicy.h"
#include "settings/KorvoSessionCodec.h"
#include "settings/KorvoSettingsRuntime.h"

QObject *KorvoSettingsQueries::policyNotifier() const { return m_policy ? m_policy->changeNotifier() : nullptr; }
bool KorvoSettingsQueries::enabled2FA() const { return m_policy && m_policy->enabled2FA(); }
bool KorvoSettingsQueries::active2FA() const { return m_policy && m_policy->active2FA(); }
bool KorvoSettingsQueries::forceTcpCall() const { return m_policy && m_policy->forceTcpCall(); }
bool KorvoSettingsQueries::mlsServiceEnabled() const { return m_policy && m_policy->mlsServiceEnabled(); }
bool KorvoSettingsQueries::mlsProtocolEnabled() const { return m_policy && m_policy->mlsProtocolEnabled(); }
bool KorvoSettingsQueries::locationEnabled() const { return m_policy && m_policy->locationEnabled(); }
bool KorvoSettingsQueries::locationAllowMaps() const { return m_policy && m_policy->locationAllowMaps(); }
bool KorvoSettingsQueries::enableFileManagement() const { return m_policy && m_policy->enableFileManagement(); }
bool KorvoSettingsQueries::presenceAllowed() const { return !m_policy || m_policy->presenceAllowed(); }
bool KorvoSettingsQueries::alwaysReauthenticate() const { return m_policy && m_policy->alwaysReauthenticate(); }

std::optional<bool> KorvoSettingsQueries::koaPolicyEnabled() const
{
    if (!m_policy)
        return std::nullopt;
    return m_policy->koaEnabled();
}

QByteArray KorvoSettingsQueries::encryptLocalString(const QString &text) const
{
    return m_codec ? m_codec->encryptLocalString(text) : QByteArray();
}

QString KorvoSettingsQueries::decryptLocalString(const QByteArray &bytes, bool *ok) const
{
    if (m_codec)
        return m_codec->decryptLocalString(bytes, ok);
    if (ok)
        *ok = false;
    return QString();
}

bool KorvoSettingsQueries::cachedDBKeyExists() const { return m_codec && m_codec->cachedDBKeyExists(); }

std::optional<QString> KorvoSettingsQueries::legacyPasswordFromPair(const QByteArray &cacheKey,
                                                                    const QByteArray &wrapped) const
{
    if (!m_codec)
        return std::nullopt;
    return m_codec->legacyPasswordFromPair(cacheKey, wrapped);
}

QString KorvoSettingsQueries::transportBaseUrl() const
{
    return m_runtime ? m_runtime->transportBaseUrl() : defaultBaseUrl();
}

bool KorvoSettingsQueries::hasKoaVendor() const { return m_runtime && m_runtime->hasKoaVendor(); }

QSettings *KorvoSettingsQueries::serverListStore() const
{
    return m_runtime ? m_runtime->serverListStore() : nullptr;
}

QSettings *KorvoSettingsQueries::runtimeServerListStore() const
{
    return m_runtime ? m_runtime->runtimeServerListStore() : nullptr;
}

bool KorvoSettingsQueries::closeCrashReporter() const { return !m_runtime || m_runtime->closeCrashReporter(); }
