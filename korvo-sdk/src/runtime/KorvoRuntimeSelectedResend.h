#pragma once

#include "runtime/KorvoSelectedResend.h"

namespace KorvoCore {
class KorvoMessage;
}

// Resends the failed outgoing texts and files the user picked in one
// conversation, each as the resend form of a send context through the
// running message service's send path. Messages waiting for the automatic
// resend, sent ones and received ones (or this account's from another
// device) are left alone, so nothing goes out twice. The request is refused as a whole when the conversation is unknown,
// no message service runs, or none of the picked messages can be resent.
class KorvoRuntimeSelectedResend : public KorvoSelectedResend
{
public:
    void resendMessageStart(const QString &vGroupID, const QStringList &msgIds, QString &errDetail) override;

    // The one the private part is given; it holds no state of its own.
    static KorvoRuntimeSelectedResend *shared();
    static bool canResend(const KorvoCore::KorvoMessage *message);
};
