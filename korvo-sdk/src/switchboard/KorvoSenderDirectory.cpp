#include "switchboard/KorvoSenderDirectory.h"

#include "messaging/KorvoConvo.h"
#include "messaging/KorvoInbox.h"
#include "messaging/KorvoUser.h"
#include "transport/KorvoRequestContext.h"
#include "transport/KorvoTaskSubmitter.h"
#include "userrequests/KorvoUserValidationBase.h"

namespace KorvoCore {

KorvoSenderDirectory::KorvoSenderDirectory(KorvoTaskSubmitter *submitter) : m_submitter(submitter) {}

QString KorvoSenderDirectory::secureAlias(const QString &text) const
{
    return KorvoUser::secureAlias(KorvoUserValidationBase::userSession(), text);
}

KorvoUser *KorvoSenderDirectory::cachedSender(const QString &userAlias) const
{
    return userAlias.isEmpty() ? nullptr : KorvoUser::cachedUser(userAlias);
}

KorvoUser *KorvoSenderDirectory::senderForIdHash(const QString &idHash) const
{
    return KorvoUser::userForIdHash(idHash, KorvoUserValidationBase::userSession());
}

void KorvoSenderDirectory::attachSender(KorvoInbox &record, KorvoUser *sender) const
{
    record.senderUser = sender;
    record.setSender(record.senderUserID, record.senderAppID, true);
}

bool KorvoSenderDirectory::needsValidation(const KorvoInbox &record, bool *roomKey) const
{
    *roomKey = false;
    auto *sender = qobject_cast<KorvoUser *>(record.senderUser);
    if (!sender)
        return false;
    if (!record.senderApp)
        return true;
    if (sender->Verified == -1)
        return false;
    KorvoConvo *convo = qobject_cast<KorvoConvo *>(record.convo);
    QPointer<KorvoConvo> found;
    if (!convo) {
        found = KorvoConvo::convoForVGroupID(record.vGroupID);
        convo = found.data();
    }
    if (!convo || convo->convoType != KorvoConvo::Room)
        return false;
    const std::optional<KorvoMemberValidity> entry = convo->memberEntry(sender);
    if (!entry || entry->signingKey == sender->signingKey())
        return false;
    *roomKey = true;
    return true;
}

QString KorvoSenderDirectory::senderName(KorvoUser *sender) const
{
    return sender ? sender->userId() : QString();
}

bool KorvoSenderDirectory::submit(KorvoRequestContext *context, int delayMs)
{
    return m_submitter && m_submitter->submitRequest(context, false, delayMs);
}

} // namespace KorvoCore
