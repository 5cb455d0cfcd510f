#pragma once

#include "environment/EnvironmentAccount.h"

namespace KorvoCore {

class KorvoAccount;

// The account as the environment manager sees it. A separate object because
// the manager's save() answers nothing while the record's save() answers
// whether a row was written; the account outlives this view.
class KorvoAccountEnvironment : public EnvironmentAccount
{
public:
    explicit KorvoAccountEnvironment(KorvoAccount &account);

    QString networkId() const override;
    QString envJson() const override;
    void setEnvJson(const QString &json) override;
    qint64 consentPopupUpdatedAt() const override;
    bool setConsentPopupUpdatedAt(qint64 stamp) override;
    QJsonObject storedConsentPopupConfig() const override;
    bool setStoredConsentPopupConfig(const QJsonObject &config) override;
    QString complianceBotName() const override;
    QString complianceBotUname() const override;
    QString complianceBotKey() const override;
    bool complianceBotEnabled() const override;
    void setComplianceParameters(const QString &name, const QString &uname,
                                 const QString &key) override;
    void clearComplianceParameters() override;
    QString prevReadReceiptConfig() const override;
    bool setPrevReadReceiptConfig(const QString &state) override;
    void save() override;

private:
    KorvoAccount &m_account;
};

} // namespace KorvoCore
