#pragma once

#include "messaging/KorvoControlMessage.h"

namespace KorvoCore {

class KorvoUser;

// A user's identity key changed. Only ever received.
class KorvoIdentityWarning : public KorvoControlMessage
{
public:
    // uname, domain and the warning type when present; user is the user with
    // that alias, null when the alias is empty or unknown.
    KorvoIdentityWarning(const KorvoUserSession *session, const MessageBody_Control_IdentityWarning &received,
                         const QString &vGroupID);

    bool isValid() const override { return true; }
    // Names the user, or the alias itself when the user is unknown.
    QString systemText(const QString &sender) const override;
    void writeMessageBody(MessageBody *body) override;

    QString uname;
    QString domain;
    int warningType = MessageBody_Control_IdentityWarning::UNKNOWN;
    KorvoUser *user = nullptr;
};

} // namespace KorvoCore
