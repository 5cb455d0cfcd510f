#include "messaging/KorvoUserCollection.h"

#include "messaging/KorvoUser.h"
#include "messaging/KorvoUserEnvironment.h"
#include "messaging/KorvoUserSession.h"

#include "UserCollection.pb.h"

namespace KorvoCore {

void KorvoUserCollection::fillUserItem(UserCollection_UserItem *item, KorvoUser *user,
                                       const KorvoUserSession *session)
{
    if (!item || !user)
        return;
    if (session)
        session->fillContactRecord(user, item->mutable_userdata());
    UserCollection_ContactMeta *meta = item->mutable_useradditionalmeta();
    const bool self = user->isSelfUser();
    meta->set_selfuser(self);
    meta->set_hasprofilepicture(!user->loadUserImage().isEmpty());
    meta->set_isguest(user->isAccountType1());
    meta->set_timeidle(user->statusValue);
    meta->set_isbot(user->isBot);
    if (self && session)
        meta->set_networkname(session->networkName().toStdString());
    meta->set_islocationsharing(KorvoUser::environment().applicationSeconds() < user->locationShareExpiration);
    meta->set_isdirectoryuser(false);
}

UserCollection KorvoUserCollection::toUserCollection(const KorvoUserSession *session, KorvoUser *user)
{
    return toUserCollectionList(session, {user});
}

UserCollection KorvoUserCollection::toUserCollectionList(const KorvoUserSession *session,
                                                         const QList<KorvoUser *> &users)
{
    UserCollection collection;
    for (KorvoUser *user : users)
        fillUserItem(collection.add_useritem(), user, session);
    return collection;
}

} // namespace KorvoCore
