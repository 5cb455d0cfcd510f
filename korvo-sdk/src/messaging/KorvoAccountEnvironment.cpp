#include "messaging/KorvoAccountEnvironment.h"

#include "messaging/KorvoAccount.h"

namespace KorvoCore {

namespace {

template <typename T>
bool change(KorvoAccount &account, T &field, const T &value)
{
    if (field == value)
        return false;
    field = value;
    account.dirty = true;
    return true;
}

} // namespace

KorvoAccountEnvironment::KorvoAccountEnvironment(KorvoAccount &account)
    : m_account(account)
{
}

QString KorvoAccountEnvironment::networkId() const
{
    return m_account.networkId;
}

QString KorvoAccountEnvironment::envJson() const
{
    return QString::fromUtf8(m_account.envJson);
}

void KorvoAccountEnvironment::setEnvJson(const QString &json)
{
    change(m_account, m_account.envJson, json.toUtf8());
}

qint64 KorvoAccountEnvironment::consentPopupUpdatedAt() const
{
    return m_account.consentPopupUpdatedAt;
}

bool KorvoAccountEnvironment::setConsentPopupUpdatedAt(qint64 stamp)
{
    return change(m_account, m_account.consentPopupUpdatedAt, stamp);
}

QJsonObject KorvoAccountEnvironment::storedConsentPopupConfig() const
{
    return m_account.storedConsentPopupConfig;
}

bool KorvoAccountEnvironment::setStoredConsentPopupConfig(const QJsonObject &config)
{
    return change(m_account, m_account.storedConsentPopupConfig, config);
}

QString KorvoAccountEnvironment::complianceBotName() const
{
    return QString::fromUtf8(m_account.complianceBotName);
}

QString KorvoAccountEnvironment::complianceBotUname() const
{
    return QString::fromUtf8(m_account.complianceBotUname);
}

QString KorvoAccountEnvironment::complianceBotKey() const
{
    return QString::fromUtf8(m_account.complianceBotKey);
}

bool KorvoAccountEnvironment::complianceBotEnabled() const
{
    return m_account.complianceBotEnabled;
}

void KorvoAccountEnvironment::setComplianceParameters(const QString &name, const QString &uname,
                                                      const QString &key)
{
    m_account.setComplianceParameters(name.toUtf8(), uname.toUtf8(), key.toUtf8());
}

void KorvoAccountEnvironment::clearComplianceParameters()
{
    m_account.clearDataRetentionParameters();
}

QString KorvoAccountEnvironment::prevReadReceiptConfig() const
{
    return m_account.prevReadReceiptConfig;
}

bool KorvoAccountEnvironment::setPrevReadReceiptConfig(const QString &state)
{
    return change(m_account, m_account.prevReadReceiptConfig, state);
}

void KorvoAccountEnvironment::save()
{
    m_account.save();
}

} // namespace KorvoCore
