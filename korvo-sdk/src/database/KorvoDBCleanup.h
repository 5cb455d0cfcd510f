#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>

class QSqlRecord;

// Deletes of single objects' rows, expiry of messages and key pairs, and the
// table-wide clean-ups of the message table.
class KorvoDBCleanup
{
public:
    KorvoDBCleanup() = delete;

    // Handed each expired file message (type 6000) as its full row; the
    // message layer builds the message object from it, deletes it with its
    // attachment and cache entry, and retires it. Unset: the row is deleted
    // with deleteMessage.
    using FileMessageExpiry = std::function<void(const QSqlRecord &row)>;
    static void setFileMessageExpiry(FileMessageExpiry expiry);

    static bool deleteMessage(qint64 id);
    static bool deleteMessagesForConvo(qint64 convo);
    static bool deleteConvo(qint64 convo);
    static bool deleteConvoUser(qint64 user, qint64 convo);
    static bool deleteApp(qint64 app);
    static bool deleteAppsForUser(qint64 user);
    static bool deleteUser(qint64 user);
    static bool deleteError(qint64 error);
    static bool deleteErrorsViaIdAndUserRef(qint64 msgRef, const QString &userRef);
    static bool deleteNetworkRoom(const QString &vGroupID);

    static int deleteInboxMessageStubs();
    static int queryDeleteDeleteInvalidMessageTypes();
    static int queryDeleteDuplicateMessages();
    // Expired file messages go through the file expiry first; the result
    // counts only the other expired rows deleted.
    static int queryDeleteExpiredMessages(qint64 now);
    static void expireFileMessages(qint64 now);
    static int purgeMlsMigrations(qint64 now = -1);
    static void purgeMlsMigrations(const QString &chatIdNew);

    static bool expireKeyPairQuery(int identifier, qint64 expireTime);
    static bool deleteExpiredKeyPairs(qint64 bound);

    // The attachment GUIDs that stored file messages still reference. The
    // list is incomplete when the query fails or a file message's body does
    // not parse; `failure` (when given) then says which, else it is cleared.
    // A caller deleting files by this list must not act on an incomplete one.
    static QStringList selectValue(QString *failure = nullptr);
};
