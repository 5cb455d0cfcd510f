#include "messaging/KorvoUserSearchNames.h"

#include "messaging/KorvoUser.h"

namespace KorvoCore {

bool KorvoUserSearchNames::userDisplayName(const QString &userIdHash, QString *name)
{
    KorvoUser *user = KorvoUser::cachedUser(userIdHash);
    if (!user || !name)
        return false;
    *name = user->displayName(true);
    return true;
}

} // namespace KorvoCore
