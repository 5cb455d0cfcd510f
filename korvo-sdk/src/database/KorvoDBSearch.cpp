#include "database/KorvoDBSearch.h"

#include "database/KorvoDBAdapter.h"

#include "MessageBody.pb.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

namespace {

const QString kLike = QStringLiteral(" LIKE ? ESCAPE '\\' ");

} // namespace

QString KorvoDBSearch::likePattern(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size() + 2);
    for (const QChar c : text) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('%') || c == QLatin1Char('_'))
            escaped += QLatin1Char('\\');
        escaped += c;
    }
    return QLatin1Char('%') + escaped + QLatin1Char('%');
}

QString KorvoDBSearch::voiceMemoName(quint64 durationMs)
{
    return QStringLiteral("%1:%2").arg(durationMs / 60000).arg((durationMs / 1000) % 60, 2, 10, QLatin1Char('0'));
}

bool KorvoDBSearch::buildSearchQuery(const QString &self, QSqlQuery &query, const QString &text, int kind,
                                     int limit, int offset, const QString &vGroupID, const QStringList &senders)
{
    QMutexLocker lock(&KorvoDBAdapter::dbMutex());
    query = KorvoDBAdapter::forwardQuery();
    QVariantList values;
    QString senderFilter;
    if (!senders.isEmpty()) {
        QStringList marks;
        for (qsizetype i = 0; i < senders.size(); ++i)
            marks << QStringLiteral("?");
        senderFilter = QStringLiteral(" AND Korvo_Message.senderUserID IN (") + marks.join(QLatin1Char(','))
                     + QStringLiteral(") ");
    }
    QString statement = QStringLiteral("SELECT Korvo_Message.*,Korvo_Convo.* FROM Korvo_Message JOIN Korvo_Convo ON "
                                       "Korvo_Message.convo=Korvo_Convo._id WHERE  isRead = 1 AND ");
    if (!vGroupID.isEmpty() && kind != RecentConvos) {
        statement += QStringLiteral("Korvo_Message.vGroupID = ? AND ");
        values << vGroupID;
    }
    const QString pattern = likePattern(text);
    const QString order = QStringLiteral(" ORDER BY timestamp DESC");
    const QString limitClause = QStringLiteral(" LIMIT ? ");
    const bool withOffset = offset > 0;
    auto addSenders = [&] {
        for (const QString &sender : senders)
            values << sender;
    };
    auto addPaging = [&](bool pageable) {
        values << QString::number(limit);
        if (pageable && withOffset)
            values << QString::number(offset);
        return limitClause + (pageable && withOffset ? QStringLiteral(" OFFSET ? ") : QString());
    };
    switch (kind) {
    case Messages:
        statement += QStringLiteral("type = ? AND bodyText") + kLike + senderFilter + order;
        values << QStringLiteral("1000") << pattern;
        addSenders();
        statement += addPaging(true);
        break;
    case Files:
        statement += QStringLiteral("msgFileName") + kLike + senderFilter + order;
        values << pattern;
        addSenders();
        statement += addPaging(true);
        break;
    case RecentStarred:
        statement += QStringLiteral("isMsgStarred = 1 ") + order;
        statement += addPaging(false);
        break;
    case StarredMessages:
        statement += QStringLiteral("isMsgStarred = 1 AND (type = ? OR type = ? ) AND bodyText") + kLike
                   + senderFilter + order;
        values << QStringLiteral("1000") << QStringLiteral("8000") << pattern;
        addSenders();
        statement += addPaging(true);
        break;
    case StarredFiles:
        statement += QStringLiteral("isMsgStarred = 1 AND msgFileName") + kLike + senderFilter + order;
        values << pattern;
        addSenders();
        statement += addPaging(true);
        break;
    case RecentConvos:
        statement = QStringLiteral("SELECT DISTINCT Korvo_Convo.* FROM Korvo_Message JOIN Korvo_Convo ON "
                                   "Korvo_Message.convo=Korvo_Convo._id WHERE isRead = 1 AND senderUserId=?")
                  + order;
        values = {self};
        statement += addPaging(false);
        break;
    case RecentFiles:
        statement += QStringLiteral("msgFileName") + kLike + QStringLiteral("AND senderUserId=?") + order;
        values << pattern << self;
        statement += addPaging(false);
        break;
    default:
        query.clear();
        return true;
    }
    query.prepare(statement);
    for (const QVariant &value : std::as_const(values))
        query.addBindValue(value);
    return true;
}

void KorvoDBSearch::parseSearchActionQuery(QJsonArray &results, QSqlQuery &query, int kind, const QString &tag,
                                           const Lookups &lookups)
{
    while (query.next()) {
        const QSqlRecord row = query.record();
        QJsonObject result;
        const QString vGroupID = row.value(QStringLiteral("vGroupID")).toString();
        if (!tag.isEmpty())
            result.insert(QStringLiteral("type"), tag);
        QString title;
        if (lookups.convoTitle && lookups.convoTitle(vGroupID, &title)) {
            result.insert(QStringLiteral("convoName"), title);
            result.insert(QStringLiteral("vgroupId"), vGroupID);
            if (kind == RecentConvos) {
                result.insert(QStringLiteral("isRoom"), vGroupID.startsWith(QLatin1Char('S')));
                results.append(result);
                continue;
            }
        } else {
            qDebug() << "KorvoDBAdapter::parseSearchActionQuery - unable to find convo for vgroupId: <redacted>";
            if (kind == RecentConvos)
                continue;
        }
        if (!row.isNull(QStringLiteral("bodyText")))
            result.insert(QStringLiteral("messageBody"), row.value(QStringLiteral("bodyText")).toString());
        result.insert(QStringLiteral("msgId"), row.value(QStringLiteral("msgID")).toString());
        result.insert(QStringLiteral("starred"), row.value(QStringLiteral("isMsgStarred")).toInt() == 1);
        result.insert(QStringLiteral("timestamp"), row.value(QStringLiteral("timestamp")).toLongLong());
        const QString sender = row.value(QStringLiteral("senderUserID")).toString();
        result.insert(QStringLiteral("senderUserId"), sender);
        QString name;
        if (lookups.userDisplayName && lookups.userDisplayName(sender, &name))
            result.insert(QStringLiteral("senderDisplayName"), name);
        else
            qDebug() << "KorvoDBAdapter::parseSearchActionQuery - unable to find user";

        const QByteArray data = row.value(QStringLiteral("bodyData")).toByteArray();
        MessageBody body;
        const bool parsed = !data.isEmpty() && body.ParseFromArray(data.constData(), int(data.size()));
        if (parsed && body.has_text() && body.text().mentionlist_size() > 0) {
            QJsonArray mentions;
            for (int i = body.text().mentionlist_size() - 1; i >= 0; --i) {
                const auto &mention = body.text().mentionlist(i);
                mentions.append(QJsonObject{{QStringLiteral("start"), qint64(mention.startindex())},
                                            {QStringLiteral("end"), qint64(mention.endindex())}});
            }
            result.insert(QStringLiteral("mentions"), mentions);
        }
        if (!row.value(QStringLiteral("msgFileName")).toString().isEmpty() && parsed && body.has_file()
            && body.file().has_filemetadata()) {
            const auto &meta = body.file().filemetadata();
            QString fileName = QString::fromStdString(meta.name()).remove(QChar(0x202E));
            QString fileType = lookups.fileTypeName ? lookups.fileTypeName(QString::fromStdString(meta.mimetype()))
                                                    : QString();
            if (body.file().has_audiometadata() && body.file().audiometadata().duration() != 0) {
                fileType = QStringLiteral("Voice Memo");
                fileName = voiceMemoName(body.file().audiometadata().duration());
            }
            if (meta.has_guid())
                result.insert(QStringLiteral("fileUUID"), QString::fromStdString(meta.guid()));
            result.insert(QStringLiteral("fileType"), fileType);
            result.insert(QStringLiteral("fileName"), fileName);
        }
        results.append(result);
    }
    query.clear();
}
