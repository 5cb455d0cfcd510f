#pragma once

#include "userrequests/KorvoUserValidationResponseAndResult.h"

#include <QVariantMap>

namespace KorvoCore {

class KorvoApp;
class KorvoUser;

// The validation of one reply entry, run on the global thread pool: finds or
// makes the stored user (or the data-retention bot), checks the signing key
// and checks every listed device by its identity chain. Reads only the
// record; writes users and devices through their own locked operations.
class KorvoUserValidationChecks
{
public:
    KorvoUserValidationChecks() = delete;

    static KorvoUserValidationResponseAndResult validate(const KorvoUserValidationResponseAndResult &input);

private:
    static KorvoUser *retentionBotUser(const KorvoUserValidationResponseAndResult &input, const QString &uname,
                                       const QString &networkId, const QByteArray &skey);
    static KorvoUser *makeRequestedUser(const KorvoUserValidationResponseAndResult &input, const QString &uname,
                                        const QByteArray &skey);
    static void checkDevice(const QVariantMap &device, KorvoUser *user, const QString &uname,
                            const QByteArray &skey, bool hadKey, KorvoUserValidationResponseAndResult &out);
};

} // namespace KorvoCore
