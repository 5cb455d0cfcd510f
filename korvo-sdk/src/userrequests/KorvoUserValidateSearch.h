#pragma once

#include "userrequests/KorvoUserValidationBase.h"

namespace KorvoCore {

// A validation by names: one user name typed in, or a list of user names
// (`searchType` 0) or of identifiers sent as salted hashes (`searchType` 1).
// The users found are in `users` after a successful completion.
class KorvoUserValidateSearch : public KorvoUserValidationBase
{
    Q_OBJECT

public:
    // One user name.
    KorvoUserValidateSearch(KorvoSession *session, const QString &name);
    // A list of names or identifiers.
    KorvoUserValidateSearch(KorvoSession *session, int searchType, const QStringList &names, qint64 requestId);
    ~KorvoUserValidateSearch() override;

    KorvoHttpRequest *createRequest() override;
    bool processResponse() override;
    bool handleNetworkError(bool noRetry) override;
    void addValidationTargets(QJsonObject &json, const QString &appId) override;
    void completeValidation() override;

    int searchType = 0;
    QString searchName;
    QStringList searchNames;

signals:
    void signalRequestCompleted(KorvoCore::KorvoUserValidateSearch *context);

protected:
    void emitRequestCompleted() override;

private:
    QJsonObject targetFor(const QString &name);
    bool dropRetentionBot();
};

} // namespace KorvoCore
