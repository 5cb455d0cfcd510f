#pragma once

#include "environment/EnvironmentAccount.h"

// An account record held in memory that counts its saves.
class FakeEnvironmentAccount : public EnvironmentAccount
{
public:
    QString network = QStringLiteral("acme");
    QString env;
    qint64 consentStamp = 0;
    QJsonObject consentConfig;
    QString botName, botUname, botKey;
    bool botEnabled = false;
    QString rrState;
    int saves = 0;

    QString networkId() const override { return network; }
    QString envJson() const override { return env; }
    void setEnvJson(const QString &json) override { env = json; }
    qint64 consentPopupUpdatedAt() const override { return consentStamp; }
    bool setConsentPopupUpdatedAt(qint64 stamp) override { return change(consentStamp, stamp); }
    QJsonObject storedConsentPopupConfig() const override { return consentConfig; }
    bool setStoredConsentPopupConfig(const QJsonObject &c) override { return change(consentConfig, c); }
    QString complianceBotName() const override { return botName; }
    QString complianceBotUname() const override { return botUname; }
    QString complianceBotKey() const override { return botKey; }
    bool complianceBotEnabled() const override { return botEnabled; }
    void setComplianceParameters(const QString &n, const QString &u, const QString &k) override
    {
        botName = n;
        botUname = u;
        botKey = k;
        botEnabled = true;
    }
    void clearComplianceParameters() override
    {
        botName.clear();
        botUname.clear();
        botKey.clear();
        botEnabled = false;
    }
    QString prevReadReceiptConfig() const override { return rrState; }
    bool setPrevReadReceiptConfig(const QString &s) override { return change(rrState, s); }
    void save() override { ++saves; }

private:
    template <typename T>
    static bool change(T &member, const T &value)
    {
        if (member == value)
            return false;
        member = value;
        return true;
    }
};
