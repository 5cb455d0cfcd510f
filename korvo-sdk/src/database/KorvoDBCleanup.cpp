#include "database/KorvoDBCleanup.h"

#include "database/KorvoDBAdapter.h"

#include "MessageBody.pb.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

#include <vector>

namespace {

KorvoDBCleanup::FileMessageExpiry &fileExpiry()
{
    static KorvoDBCleanup::FileMessageExpiry expiry;
    return expiry;
}

bool fail(const QSqlQuery &query, const QString &text)
{
    qCritical().noquote() << text + query.lastError().text();
    KorvoDBAdapter::checkSqlError(query.lastError());
    return false;
}

// Runs a statement with its values; on failure logs `failure` + the error.
bool runBound(QSqlQuery &query, const QString &statement, const QVariantList &values, const QString &failure)
{
    query = KorvoDBAdapter::forwardQuery();
    query.prepare(statement);
    for (const QVariant &value : values)
        query.addBindValue(value);
    if (query.exec())
        return true;
    return fail(query, failure);
}

bool deleteRows(const QString &statement, const QVariantList &values, const QString &failure)
{
    QMutexLocker lock(&KorvoDBAdapter::dbMutex());
    QSqlQuery query;
    return runBound(query, statement, values, failure);
}

int deleteCount(const QString &statement, const QVariantList &values, const QString &failure)
{
    QMutexLocker lock(&KorvoDBAdapter::dbMutex());
    QSqlQuery query;
    if (!runBound(query, statement, values, failure))
        return 0;
    return query.numRowsAffected();
}

} // namespace

void KorvoDBCleanup::setFileMessageExpiry(FileMessageExpiry expiry)
{
    QMutexLocker lock(&KorvoDBAdapter::dbMutex());
    fileExpiry() = std::move(expiry);
}

bool KorvoDBCleanup::deleteMessage(qint64 id)
{
    QMutexLocker lock(&KorvoDBAdapter::dbMutex());
    QSqlQuery query;
    return runBound(query, QStringLiteral("DELETE FROM Korvo_Message WHERE _id = ?"), {id},
                    QStringLiteral("deleteMessage: Could not delete specified message, Id = %1, Error = ").arg(id));
}

bool KorvoDBCleanup::deleteMessagesForConvo(qint64 convo)
{
    QMutexLocker lock(&KorvoDBAdapter::dbMutex());
    QSqlQuery query;
    if (!runBound(query, QStringLiteral("DELETE FROM Korvo_Message WHERE convo = ?"), {convo},
                  QStringLiteral("Convo message delete, Error = ")))
        return false;
    if (query.numRowsAffected() > 0)
        qDebug() << "deleteMessagesForConvo: deleted" << query.numRowsAffected() << "messages.";
    return true;
}

bool KorvoDBCleanup::deleteConvo(qint64 convo)
{
    QMutexLocker lock(&KorvoDBAdapter::dbMutex());
    return deleteMessagesForConvo(convo)
        && deleteRows(QStringLiteral("DELETE FROM Korvo_Convo WHERE _id = ?"), {convo},
                      QStringLiteral("Convo delete, Error = "));
}

bool KorvoDBCleanup::deleteConvoUser(qint64 user, qint64 convo)
{
    return deleteRows(QStringLiteral("DELETE FROM Korvo_ConvoUser WHERE user = ? AND convo = ?"), {user, convo},
                      QStringLiteral("deleteConvoUser, Error="));
}

bool KorvoDBCleanup::deleteApp(qint64 app)
{
    return deleteRows(QStringLiteral("DELETE FROM Korvo_App WHERE _id = ?"), {app},
                      QStringLiteral("App delete, Error = "));
}

bool KorvoDBCleanup::deleteAppsForUser(qint64 user)
{
    QMutexLocker lock(&KorvoDBAdapter::dbMutex());
    QSqlQuery query;
    if (!runBound(query, QStringLiteral("DELETE FROM Korvo_App WHERE user = (SELECT userIDHash FROM "
                                        "Korvo_User WHERE _id = ?)"), {user},
                  QStringLiteral("User app delete, Error = ")))
        return false;
    if (query.numRowsAffected() > 0)
        qDebug() << "deleteAppsForUser: deleted" << query.numRowsAffected() << "apps.";
    return true;
}

bool KorvoDBCleanup::deleteUser(qint64 user)
{
    QMutexLocker lock(&KorvoDBAdapter::dbMutex());
    return deleteAppsForUser(user)
        && deleteRows(QStringLiteral("DELETE FROM Korvo_User WHERE _id = ?"), {user},
                      QStringLiteral("User delete, Error = "));
}

bool KorvoDBCleanup::deleteError(qint64 error)
{
    return deleteRows(QStringLiteral("DELETE FROM Korvo_Error WHERE _id = ?"), {error},
                      QStringLiteral("Error deleteError(), Error = "));
}

bool KorvoDBCleanup::deleteErrorsViaIdAndUserRef(qint64 msgRef, const QString &userRef)
{
    if (userRef.isEmpty())
        return deleteRows(QStringLiteral("DELETE FROM Korvo_Error WHERE msgRef = ? AND userRef IS NULL"), {msgRef},
                          QStringLiteral("Errors deleteErrorsViaIdAndUserRef(), Error = "));
    return deleteRows(QStringLiteral("DELETE FROM Korvo_Error WHERE msgRef = ? AND userRef = ?"), {msgRef, userRef},
                      QStringLiteral("Errors deleteErrorsViaIdAndUserRef(), Error = "));
}

bool KorvoDBCleanup::deleteNetworkRoom(const QString &vGroupID)
{
    return deleteRows(QStringLiteral("DELETE FROM KorvoIO_NetworkRooms WHERE vGroupID = ?"), {vGroupID},
                      QStringLiteral("KorvoIO Network Room delete, Error = "));
}

int KorvoDBCleanup::deleteInboxMessageStubs()
{
    return deleteCount(QStringLiteral("DELETE FROM Korvo_Message WHERE state = 0"), {},
                       QStringLiteral("deleteInboxMessageStubs: Could not delete inbox message stubs, Error="));
}

int KorvoDBCleanup::queryDeleteDeleteInvalidMessageTypes()
{
    return deleteCount(QStringLiteral("DELETE FROM Korvo_Message WHERE type = 0 OR type = 4011 OR type = 4012 OR "
                                      "type = 4013 OR type = 4014 OR (type = 7000 AND bodyText IS NULL) OR "
                                      "(type LIKE '9%')"), {},
                       QStringLiteral("queryDeleteDeleteInvalidMessageTypes: Could not delete invalid messages, Error="));
}

int KorvoDBCleanup::queryDeleteDuplicateMessages()
{
    return deleteCount(QStringLiteral("DELETE FROM Korvo_Message WHERE msgID NOT NULL AND ROWID NOT IN "
                                      "(SELECT MIN(ROWID) FROM Korvo_Message GROUP BY msgID)"), {},
                       QStringLiteral("queryDeleteDuplicateMessages: Could not delete duplicate messages, Error="));
}

void KorvoDBCleanup::expireFileMessages(qint64 now)
{
    QMutexLocker lock(&KorvoDBAdapter::dbMutex());
    QSqlQuery select = KorvoDBAdapter::forwardQuery();
    select.prepare(QStringLiteral("SELECT * FROM Korvo_Message WHERE destructTime > 0 AND destructTime <= ? "
                                  "AND type = '6000'"));
    select.addBindValue(now);
    if (!select.exec())
        return;
    std::vector<QSqlRecord> rows;
    while (select.next()) {
        const int messageClass = select.value(QStringLiteral("class")).toInt();
        if (messageClass == 1 || messageClass == 2)
            rows.push_back(select.record());
    }
    select.finish();
    const FileMessageExpiry expiry = fileExpiry();
    for (const QSqlRecord &row : rows) {
        if (expiry)
            expiry(row);
        else
            deleteMessage(row.value(QStringLiteral("_id")).toLongLong());
    }
}

int KorvoDBCleanup::queryDeleteExpiredMessages(qint64 now)
{
    QMutexLocker lock(&KorvoDBAdapter::dbMutex());
    expireFileMessages(now);
    return deleteCount(QStringLiteral("DELETE FROM Korvo_Message WHERE destructTime > 0 AND destructTime <= ? AND "
                                      "(state = 1 OR state = 4 OR state = 5) AND skipCleanup = 0"), {now},
                       QStringLiteral("queryDeleteExpiredMessages: Could not delete old messages, Error="));
}

int KorvoDBCleanup::purgeMlsMigrations(qint64 now)
{
    const qint64 t = now < 0 ? QDateTime::currentSecsSinceEpoch() : now;
    return deleteCount(QStringLiteral("DELETE FROM Korvo_MlsChatMigration WHERE migrateTime <= ?"), {t - 120},
                       QStringLiteral("purgeMlsMigrations: Could not delete mls migrations, Error="));
}

void KorvoDBCleanup::purgeMlsMigrations(const QString &chatIdNew)
{
    deleteRows(QStringLiteral("DELETE FROM Korvo_MlsChatMigration WHERE chatIdNew == ?"), {chatIdNew},
               QStringLiteral("purgeMlsMigrations: Could not delete mls migrations, Error="));
}

bool KorvoDBCleanup::expireKeyPairQuery(int identifier, qint64 expireTime)
{
    return deleteRows(QStringLiteral("UPDATE Korvo_KeyPair SET expireTime = ? WHERE identifier = ?"),
                      {expireTime, identifier},
                      QStringLiteral("expireKeyPairQuery: database update failure, Error="));
}

bool KorvoDBCleanup::deleteExpiredKeyPairs(qint64 bound)
{
    QMutexLocker lock(&KorvoDBAdapter::dbMutex());
    const QString where = QStringLiteral("WHERE (expireTime != 0) AND (expireTime < ?)");
    QSqlQuery count;
    if (!runBound(count, QStringLiteral("SELECT COUNT(identifier) FROM Korvo_KeyPair ") + where, {bound},
                  QStringLiteral("DELETE KEYPAIRS: Failed expired keys count, Error=")))
        return false;
    const qint64 expired = count.next() ? count.value(0).toLongLong() : 0;
    count.finish();
    if (expired == 0)
        return true;
    QSqlQuery remove;
    if (!runBound(remove, QStringLiteral("DELETE FROM Korvo_KeyPair ") + where, {bound},
                  QStringLiteral("DELETE KEYPAIRS: Failed expired keys delete, Error=")))
        return false;
    qInfo().noquote() << QStringLiteral("DELETE KEYPAIRS: Deleted %1 expired keys whose expire time was < %2")
                             .arg(expired).arg(bound);
    return true;
}

QStringList KorvoDBCleanup::selectValue(QString *failure)
{
    QMutexLocker lock(&KorvoDBAdapter::dbMutex());
    QStringList guids;
    QString why;
    QSqlQuery query = KorvoDBAdapter::execQuery(
        QStringLiteral("SELECT %2, %3 from %1 WHERE %4 = %5")
            .arg(QStringLiteral("Korvo_Message"), QStringLiteral("_id"), QStringLiteral("bodyData"),
                 QStringLiteral("type"), QStringLiteral("6000")));
    if (!query.isActive())
        why = QStringLiteral("the query of file messages failed");
    while (query.next()) {
        const QByteArray bytes = query.value(1).toByteArray();
        MessageBody body;
        if (!body.ParseFromArray(bytes.constData(), int(bytes.size()))) {
            if (why.isEmpty())
                why = QStringLiteral("a file message body did not parse (_id ") + query.value(0).toString()
                      + QStringLiteral(")");
            continue;
        }
        if (body.has_file() && body.file().has_filemetadata() && body.file().filemetadata().has_guid())
            guids << QString::fromStdString(body.file().filemetadata().guid());
    }
    // A step that fails half way ends the rows early without a word.
    if (why.isEmpty() && query.lastError().type() != QSqlError::NoError)
        why = QStringLiteral("reading the file messages failed");
    if (failure)
        *failure = why;
    return guids;
}
