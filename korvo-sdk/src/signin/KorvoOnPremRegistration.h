#pragma once

#include <QString>

namespace KorvoCore {

class KorvoRegisterUserContext;
class KorvoRegistrationFacts;

// The registration of an on-premises user that provisioning has admitted
// with a network token: the user's chosen password registers this device,
// and the server's salt, when it handed one out, turns the first password
// into the hash the request carries as value 20 (never logged).
class KorvoOnPremRegistration
{
public:
    struct Request
    {
        QString userName;
        QString password;    // typed on the first page, only hashed
        QString newPassword; // the account's password from now on
        QString salt;        // empty: no hash is sent
        QString transactionId;
        bool newUser = false;
        bool sync = false;
    };

    enum ContextValue { UserIdValue = 2, PasswordValue = 3, PasswordHashValue = 20 };

    // A registration chain ready to submit; the caller owns it.
    static KorvoRegisterUserContext *createContext(const Request &request, const QString &deviceId,
                                                   const QString &description,
                                                   const KorvoRegistrationFacts *facts);
};

} // namespace KorvoCore
