#include "messaging/KorvoOutbox.h"

#include <QDebug>

namespace KorvoCore {

KorvoOutbox::KorvoOutbox(const KorvoMessageSession *session, const QSqlQuery &query,
                         const MessageTranslationColumnIndexes &columns, KorvoDBObject *convo)
    : KorvoMessage(Unsent, false, query, columns, convo, session)
{
}

KorvoOutbox::~KorvoOutbox() = default;

void KorvoOutbox::setCleanupTime(qint32 t)
{
    qDebug() << "setting cleanup time for outbox from" << destructTime << "to" << t;
    destructTime = t;
    dirty = true;
    save();
    KorvoMessage::setCleanupTime(t);
}

QString KorvoOutbox::msgId() const
{
    return msgID.isEmpty() ? tMsgID : msgID;
}

QString KorvoOutbox::dateText() const
{
    return QStringLiteral("You - ") + KorvoMessage::dateText();
}

} // namespace KorvoCore
