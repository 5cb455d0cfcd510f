#include "runtime/KorvoRuntimeSelectedResend.h"

#include "messageservice/KorvoMessageResendMgr.h"
#include "messaging/KorvoConvo.h"
#include "messaging/KorvoMessage.h"
#include "runtime/KorvoRuntimeResendHost.h"

#include <QCoreApplication>
#include <QDebug>

using KorvoCore::KorvoRuntimeResendHost;

KorvoRuntimeSelectedResend *KorvoRuntimeSelectedResend::shared()
{
    static KorvoRuntimeSelectedResend instance;
    return &instance;
}

bool KorvoRuntimeSelectedResend::canResend(const KorvoCore::KorvoMessage *message)
{
    return message && !message->isInbox() && !message->isSyncedOutbox && message->state == KorvoCore::KorvoMessage::SentError
           && KorvoCore::KorvoMessageResendMgr::isResendableType(message);
}

void KorvoRuntimeSelectedResend::resendMessageStart(const QString &vGroupID, const QStringList &msgIds,
                                                    QString &errDetail)
{
    const auto refuse = [&errDetail] {
        errDetail = QCoreApplication::translate("KorvoRuntimeSelectedResend",
                                                "The selected messages could not be resent.");
    };
    KorvoRuntimeResendHost *host = KorvoRuntimeResendHost::installed();
    KorvoCore::KorvoConvo *convo = host ? host->convoFor(vGroupID) : nullptr;
    if (!convo) {
        qWarning().noquote() << "MESSAGE RESEND: no message service or conversation, resend refused.";
        refuse();
        return;
    }
    int resent = 0;
    for (const QString &id : msgIds) {
        KorvoCore::KorvoMessage *message = host->messageFor(convo, id);
        if (canResend(message) && host->resendMessage(message))
            ++resent;
    }
    qInfo().noquote() << QStringLiteral("MESSAGE RESEND: %1 of %2 selected messages resent.")
                                 .arg(resent)
                                 .arg(msgIds.size());
    if (resent == 0)
        refuse();
}
