// Messages rebuilt from a conversation backup record.

#include "messaging/KorvoMessage.h"

#include "messaging/KorvoConvo.h"
#include "messaging/KorvoInbox.h"
#include "messaging/KorvoOutbox.h"

#include "ConvoBackup.pb.h"

#include <QDebug>

namespace KorvoCore {

namespace {

constexpr qint64 kMicros = 1000000;
constexpr int kTemporaryIdLength = 64;
constexpr quint64 kReadReceiptRead = 2;

QString identifierOf(const ConvoBackup_Message &record)
{
    return QString::fromStdString(record.identifier());
}

qint32 secondsOf(const ConvoBackup_Message &record)
{
    return qint32(qint64(record.timestamp()) / kMicros);
}

qint32 microsOf(const ConvoBackup_Message &record)
{
    return qint32(qint64(record.timestamp()) % kMicros);
}

} // namespace

void KorvoMessage::restoreFromBackup(const ConvoBackup_Message &record, const QByteArray &key)
{
    convo = KorvoConvo::convoForVGroupID(vGroupID).data();
    bodyKey = key;
    bodyData = QByteArray::fromStdString(record.content());
    // An expiration of "never" is stored with all 64 bits set: -1 here.
    destructTime = qint32(qint64(record.expiration()));
    auto *conversation = qobject_cast<KorvoConvo *>(convo);
    ttl = record.expiration() != 0 && conversation ? qint32(conversation->destructTime) : 0;
    bor = qint32(record.bor());
    isMsgStarred = record.isstarred();
    initializeFromCachedData(false, false);
}

KorvoInbox::KorvoInbox(const KorvoMessageSession *session, const ConvoBackup_Message &record,
                       const QByteArray &bodyKey, const QString &senderUserID, const QString &senderAppID,
                       const QString &vGroupID, qint64 lastReadMicros)
    : KorvoMessage(Downloaded, false, identifierOf(record), vGroupID, qint32(record.messagetype()), 0,
                   secondsOf(record), microsOf(record), senderAppID, senderUserID, 0, nullptr, session)
{
    const bool wasPersistent = persist;
    persist = false;
    if (record.has_readreceiptstatus()) {
        rrReceived = record.readreceiptstatus() == kReadReceiptRead;
        rrTimestamp = qint32(record.readtimestamp());
    }
    restoreFromBackup(record, bodyKey);
    const qint64 when = qint64(timestamp) * kMicros + usec;
    const qint32 typeClass = msgClassForType(type);
    isRead = when <= lastReadMicros || typeClass == 3 || typeClass == 5;
    if (isRead && readTimestamp == 0)
        readTimestamp = qint32(lastReadMicros / kMicros);
    if (!convo)
        qCritical() << "INBOX MESSAGE ERROR: Invalid convo pointer.";
    persist = wasPersistent;
}

KorvoOutbox::KorvoOutbox(const KorvoMessageSession *session, const ConvoBackup_Message &record,
                         const QByteArray &bodyKey, const QString &senderUserID, const QString &senderAppID,
                         const QString &vGroupID)
    : KorvoMessage(Downloaded, false, QString(), vGroupID, qint32(record.messagetype()), 0, secondsOf(record),
                   microsOf(record), senderAppID, senderUserID, 0, nullptr, session)
{
    const bool wasPersistent = persist;
    persist = false;
    const QString identifier = identifierOf(record);
    if (identifier.size() == kTemporaryIdLength)
        tMsgID = identifier;
    else
        msgID = identifier;
    if (record.has_readreceiptstatus() && record.readreceiptstatus() == kReadReceiptRead
        && record.readtimestamp() != 0) {
        rrReceived = true;
        rrTimestamp = qint32(record.readtimestamp());
    }
    isRead = true;
    restoreFromBackup(record, bodyKey);
    if (!convo)
        qDebug() << "OUTBOX MESSAGE ERROR: Invalid convo pointer.";
    persist = wasPersistent;
}

} // namespace KorvoCore
