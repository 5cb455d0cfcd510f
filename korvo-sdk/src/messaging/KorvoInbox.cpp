#include "messaging/KorvoInbox.h"

#include "messaging/KorvoOutbox.h"

#include <QDebug>
#include <QVariant>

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

} // namespace KorvoCore
