#pragma once

#include "signin/KorvoRegisterCheckContext.h"
#include "transport/KorvoRegistrationChain.h"

namespace KorvoCore {

// Registers this device for a user: a new account, an existing account on a
// new device, a re-key or a password change, as one context that runs up to
// three requests (31, 30, 29; the task service's registration chain sends
// it on). The last step opens the account's new database with the new keys
// and saves the account. Creators connect signalRequestCompleted of this
// class: the end of the chain, emitted once.
class KorvoRegisterUserContext : public KorvoRegisterCheckContext, public KorvoRegistrationFlow
{
    Q_OBJECT

public:
    struct Options
    {
        bool newAccount = false;      // A
        bool existingAccount = false; // B
        bool rekey = false;           // C
        bool option4 = false;         // D
        QString eUsername;
        QString transactionId;
        QString challenge;
        bool passwordChange = false;
        bool allowedWithExistingAccount = false;
        QString atoCode;
        bool checkOnly = false;
    };

    KorvoRegisterUserContext(const QString &userName, const QString &password, const QString &newPassword,
                             const QString &deviceId, const QString &description, const Options &options,
                             const KorvoRegistrationFacts *facts = nullptr);
    ~KorvoRegisterUserContext() override;

    bool endsAfterCheck() const override { return m_options.checkOnly || passwordChange; }

    bool checkPreconditions() override;
    KorvoHttpRequest *createRequest() override;
    bool processResponse() override;
    bool handleNetworkError(bool noRetry) override;
    bool processResultObject(const QJsonObject &object) override;

    bool legacyEndpointUsed() const { return m_legacyEndpointUsed; }
    quint64 transactionId = 0;
    // Whether the chain has written the account's database file (a failed
    // chain removes only what it made itself).
    bool createdDatabase() const { return m_createdDatabase; }

signals:
    void signalRequestCompleted(KorvoCore::KorvoRegisterUserContext *context);

private:
    KorvoHttpRequest *createRegisterUserRequest();
    bool processRegisterUserResponse();
    bool openDatabaseWithNewKeys();
    QString stageKeyFile();
    bool commitStagedFiles();
    void completeChain();

    Options m_options;
    QString m_newPassword;
    bool m_legacyEndpointUsed = false;
    bool m_createdDatabase = false;
    bool m_saltStaged = false;
    bool m_keyFileStaged = false;
    bool m_createdKeyFile = false;
};

} // namespace KorvoCore
