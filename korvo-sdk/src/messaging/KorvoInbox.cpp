#include "messaging/KorvoInbox.h"

#include "messaging/KorvoOutbox.h"

#include "crypto/CryptoHash.h"
#include "crypto/CryptoInterface.h"

#include <QDebug>
#include <QVariant>

#include "MessageBody.pb.h"

#include <memory>

namespace KorvoCore {

KorvoInbox::KorvoInbox(const KorvoMessageSession *session, const QSqlQuery &query,
                       const MessageTranslationColumnIndexes &columns, KorvoDBObject *convo)
    : KorvoMessage(Undownloaded, true, query, columns, convo, session)
{
}

KorvoInbox::~KorvoInbox() = default;

qint32 KorvoInbox::getCleanupTime() const
{
    if (ttl == 0)
        return 0;
    if (destructTime >= 0)
        return destructTime;
    qDebug().noquote() << "ERROR: Cannot decode destruct time (in getCleanupTime()), Error ="
                       << destructTime;
    // A message that should expire but lost its time goes at once.
    return timestamp + 1;
}

void KorvoInbox::setCleanupTime(qint32 t)
{
    qDebug() << "Updating time from" << destructTime << "to" << t;
    destructTime = t;
    dirty = true;
    save();
    KorvoMessage::setCleanupTime(t);
}

// User records carry the user id (the alias) as their "userID" property.
QString KorvoInbox::senderUserText() const
{
    return senderUser ? senderUser->property("userID").toString() : QString();
}

QString KorvoInbox::dateText() const
{
    const QString date = KorvoMessage::dateText();
    return senderUser ? senderUserText() + QLatin1String(" - ") + date : date;
}

QString KorvoInbox::dateTimeText() const
{
    const QString date = KorvoMessage::dateTimeText();
    return senderUser ? senderUserText() + QLatin1Char('\n') + date : date;
}

KorvoOutbox *KorvoInbox::makeSyncedOutbox()
{
    const QString tempId = QString::fromLatin1(getDataHash(cryptoRandomBytes(256)).toHex());
    auto copy = std::make_unique<KorvoOutbox>(Downloaded, timestamp, usec, type, bodyKey, tempId, ttl, bor,
                                              senderUserID, senderAppID, serverMSN, session);
    if (convo) {
        copy->convo = convo;
        copy->vGroupID = vGroupID;
    }
    copy->isSyncedOutbox = true;
    copy->dirty = true;
    copy->setServerIdAndTime(msgID, timestamp, usec, true);
    copy->origSendTimestamp = origSendTimestamp;
    copy->updateDelayedFlag();
    copy->bodyKey = bodyKey;
    copy->setBodyText(bodyText, false, true);
    copy->bodyData = bodyData;
    copy->messageBody->CopyFrom(*messageBody);
    copy->bodyParsed = bodyParsed;
    copy->isContentEdited = isContentEdited;
    copy->editTimestamp = editTimestamp;
    copy->locationShareExpiration = locationShareExpiration;
    copy->posLatitude = posLatitude;
    copy->posLongitude = posLongitude;
    copy->inReplyTo = inReplyTo;
    copy->isHidden = isHidden;
    copy->setFields(fieldRecord);
    if (type == 6000) {
        copy->fileEntries = fileEntries;
        copy->setFileName(msgFileName, false, true);
    }
    for (const QPointer<KorvoDBObject> &user : std::as_const(invalidUsers))
        copy->invalidUsers << user;
    copy->setParent(this);
    return copy.release();
}

void KorvoInbox::releaseSyncedOutbox()
{
    if (!isSyncedOutbox || !syncedOutbox)
        return;
    KorvoOutbox *copy = syncedOutbox;
    syncedOutbox = nullptr;
    copy->setParent(nullptr);
    scheduleReap(copy);
}

} // namespace KorvoCore
