// The diagnostic dump of a conversation. User data (titles, user ids, server
// id hashes) is always written as "<redacted>"; keys only as a ten-digit
// fragment, enough to see whether two keys are the same.
#include "messaging/KorvoConvo.h"
#include "messaging/KorvoMessage.h"

#include "messaging/KorvoConvoRoomState.h"
#include "messaging/KorvoUser.h"

#include <QDebug>

namespace KorvoCore {

namespace {

const QString kRedacted = QStringLiteral("<redacted>");

QString separator()
{
    return QStringLiteral("        ") + QString(78, QLatin1Char('-'));
}

QString keyText(const QByteArray &key)
{
    return QString::fromLatin1(key.toHex().mid(4, 10));
}

void line(const QString &text)
{
    qDebug().noquote() << text;
}

} // namespace

void KorvoConvo::dumpConvoInfo(bool withMessages) const
{
    line(QStringLiteral("CONVO INFO: Id: %1, VGroupID: %2, VGroupTag: %3, TTL: %4")
             .arg(id)
             .arg(logId(), kRedacted)
             .arg(destructTime));
    const QList<KorvoUser *> members = memberList();
    for (int i = 0; i < members.size(); ++i)
        line(QStringLiteral("        USER   INFO: ") + kRedacted);
    line(separator());
    if (convoType == Room) {
        const QList<KorvoUser *> moderators = moderatorList();
        QList<QByteArray> moderatorKeys;
        for (KorvoUser *moderator : moderators) {
            const QByteArray key = moderator->signingKey();
            moderatorKeys.append(key);
            line(QStringLiteral("        MODERATORS INFO: %1, Hash: %1").arg(kRedacted));
            line(QStringLiteral("            UserSKey=") + keyText(key));
        }
        line(separator());
        for (KorvoUser *user : participantsWithEntries()) {
            const QByteArray ownKey = user->signingKey();
            if (user == selfUser) {
                line(QStringLiteral("        MEMBER INFO: ") + kRedacted);
                line(QStringLiteral("                     UserSKey=") + keyText(ownKey));
                continue;
            }
            const std::optional<KorvoMemberValidity> entry = memberEntry(user);
            QString verdict;
            if (!entry)
                verdict = QStringLiteral(", MemberValidity: NOT SET!");
            else if (entry->signingKey == ownKey)
                verdict = QStringLiteral(", MemberValidity: Equal to member's Skey");
            else if (moderatorKeys.contains(entry->signingKey))
                verdict = QStringLiteral(", MemberValidity: VALID");
            else
                verdict = QStringLiteral(", MemberValidity: NOT A CURRENT MODERATOR!");
            line(QStringLiteral("        MEMBER INFO: ") + kRedacted + verdict);
            if (!entry)
                line(QStringLiteral("                     UserSKey=") + keyText(ownKey));
            else
                line(QStringLiteral("                     MbrValSKey=") + keyText(entry->signingKey));
        }
        line(separator());
        for (const QString &text : m_roomState->dump())
            line(text);
        line(separator());
    }
    if (!withMessages)
        return;
    line(QStringLiteral("        MESSAGE INFO DUMP: "));
    for (const QString &key : messageList.keys()) {
        if (auto *message = qobject_cast<KorvoMessage *>(messageList.findItem(key)))
            dumpMessage(*message);
    }
}

void KorvoConvo::dumpMessage(const KorvoMessage &m) const
{
    const auto flag = [](bool on) { return on ? QStringLiteral("true") : QStringLiteral("false"); };
    line(QStringLiteral("Convo ID        : %1 (%2)").arg(id).arg(logId()));
    line(QStringLiteral("Vgroup ID       : ") + logId());
    line(QStringLiteral("MsgType         : %1").arg(m.type));
    line(QStringLiteral("Transfer State  : %1").arg(m.state));
    line(QStringLiteral("Retry Count     : %1").arg(m.retryCount));
    line(QStringLiteral("Message ID      : ") + m.msgID);
    line(QStringLiteral("Expiration      : %1").arg(m.ttl));
    line(QStringLiteral("Bor             : %1").arg(m.bor));
    line(QStringLiteral("Destruct Time   : %1").arg(m.destructTime));
    line(QStringLiteral("Msg Time        : %1.%2").arg(m.timestamp).arg(m.usec));
    line(QStringLiteral("Read Time       : %1").arg(m.readTimestamp));
    line(QStringLiteral("Read Flag       : ") + flag(m.isRead));
    line(QStringLiteral("Starred Flag    : ") + flag(m.isMsgStarred));
    line(QStringLiteral("Hidden Flag     : ") + flag(m.isHidden));
    line(QStringLiteral("Skip Cleanup    : ") + flag(m.skipCleanup));
    line(QStringLiteral("Server Seq#     : %1").arg(m.serverMSN));
    line(QStringLiteral("Client Seq#     : %1").arg(m.clientMSN));
    line(QStringLiteral("Message Text    : ") + kRedacted);
}

} // namespace KorvoCore
