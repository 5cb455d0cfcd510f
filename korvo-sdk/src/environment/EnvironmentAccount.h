#pragma once

#include <QJsonObject>
#include <QString>

// The account record of the signed-in session, as the environment manager
// uses it: the persisted policy subset, the consent banner state, the
// compliance bot parameters and the read-receipt state. The messaging model
// implements it; setters report whether the value changed and mark the record
// dirty, save() writes it.
class EnvironmentAccount
{
public:
    virtual ~EnvironmentAccount() = default;

    virtual QString networkId() const = 0;

    virtual QString envJson() const = 0;
    virtual void setEnvJson(const QString &json) = 0;

    virtual qint64 consentPopupUpdatedAt() const = 0;
    virtual bool setConsentPopupUpdatedAt(qint64 stamp) = 0;
    virtual QJsonObject storedConsentPopupConfig() const = 0;
    virtual bool setStoredConsentPopupConfig(const QJsonObject &config) = 0;

    virtual QString complianceBotName() const = 0;
    virtual QString complianceBotUname() const = 0;
    virtual QString complianceBotKey() const = 0;
    virtual bool complianceBotEnabled() const = 0;
    // Writes the three values (enabled follows); logs and saves only on change.
    virtual void setComplianceParameters(const QString &name, const QString &uname,
                                         const QString &key) = 0;
    virtual void clearComplianceParameters() = 0;

    virtual QString prevReadReceiptConfig() const = 0;
    virtual bool setPrevReadReceiptConfig(const QString &state) = 0;

    virtual void save() = 0;
};
