#include "signin/KorvoOnPremRegistration.h"

#include "onboarding/KorvoSaltedPasswordHash.h"
#include "signin/KorvoRegisterUserContext.h"

namespace KorvoCore {

KorvoRegisterUserContext *KorvoOnPremRegistration::createContext(const Request &request, const QString &deviceId,
                                                                 const QString &description,
                                                                 const KorvoRegistrationFacts *facts)
{
    QString hash = request.salt.isEmpty() ? QString() : hashPasswordWithSalt(request.password, request.salt);
    KorvoRegisterUserContext::Options options;
    options.newAccount = request.newUser;
    options.existingAccount = request.sync;
    options.transactionId = request.transactionId;
    // A new account gets its password key parameters from the salt step,
    // which runs only with a new password; without it the chain could not
    // derive the account's keys. An existing account proves its password.
    auto *context = new KorvoRegisterUserContext(request.userName, request.newPassword,
                                                 request.newUser ? request.newPassword : QString(), deviceId,
                                                 description, options, facts);
    context->setValue(UserIdValue, request.userName);
    context->setValue(PasswordValue, request.newPassword);
    if (!hash.isEmpty())
        context->setValue(PasswordHashValue, hash);
    hash.fill(QChar(0));
    return context;
}

} // namespace KorvoCore
