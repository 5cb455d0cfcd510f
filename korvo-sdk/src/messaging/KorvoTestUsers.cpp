#include "messaging/KorvoTestUsers.h"

#include "messaging/KorvoUser.h"

namespace KorvoCore {

int KorvoTestUsers::createTestUsers(int count, const KorvoUserSession *session, const QString &domain)
{
    int made = 0;
    for (int i = 0; i < count; ++i) {
        const QString userId = QStringLiteral("testuser%1@%2").arg(i).arg(domain);
        if (KorvoUser::userForAlias(userId, session))
            continue;
        KorvoUser *user = KorvoUser::userForUserId(userId, session);
        if (!user)
            continue;
        user->setFirstName(QStringLiteral("Test"));
        user->setLastName(QStringLiteral("User%1").arg(i));
        user->save();
        ++made;
    }
    return made;
}

} // namespace KorvoCore
