#pragma once

#include <QString>
#include <QStringList>

// The resend of messages the user picked in one conversation, answered by
// the message layer's edit manager. errDetail receives a user-visible reason
// when the whole request is refused and is left untouched otherwise.
class KorvoSelectedResend
{
public:
    virtual ~KorvoSelectedResend() = default;

    virtual void resendMessageStart(const QString &vGroupID, const QStringList &msgIds, QString &errDetail) = 0;
};
