#pragma once

#include <QList>

class UserCollection;
class UserCollection_UserItem;

namespace KorvoCore {

class KorvoUser;
class KorvoUserSession;

// Users as the message-list web application receives them: the contact
// record and the additional meta of each user.
class KorvoUserCollection
{
public:
    static void fillUserItem(UserCollection_UserItem *item, KorvoUser *user, const KorvoUserSession *session);
    static UserCollection toUserCollection(const KorvoUserSession *session, KorvoUser *user);
    static UserCollection toUserCollectionList(const KorvoUserSession *session, const QList<KorvoUser *> &users);
};

} // namespace KorvoCore
