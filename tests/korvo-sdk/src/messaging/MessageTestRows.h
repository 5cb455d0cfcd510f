#pragma once

#include "MessagingTestDatabase.h"

#include "database/KorvoConvoList.h"
#include "database/KorvoDBCaches.h"
#include "database/KorvoDBColumnIndexes.h"
#include "database/KorvoDBObject.h"

#include <QSqlRecord>

#include <memory>

// The rows a message refers to (account 1, conversation 1 "g1", user 7 and
// app 3) and the in-memory conversation, user and app objects for them.
struct MessageTestRows
{
    MessageTestRows()
    {
        ok = MessagingTestDatabase::exec(QStringLiteral("INSERT INTO Korvo_Account (_id, serverId) VALUES (1, 's')"))
             && MessagingTestDatabase::exec(
                 QStringLiteral("INSERT INTO Korvo_Convo (_id, vGroupID, account) VALUES (1, 'g1', 1)"))
             && MessagingTestDatabase::exec(
                 QStringLiteral("INSERT INTO Korvo_User (_id, userIDHash) VALUES (7, 'user-hash')"))
             && MessagingTestDatabase::exec(QStringLiteral(
                 "INSERT INTO Korvo_App (_id, appIDHash, user) VALUES (3, 'app-hash', 'user-hash')"));
        convo.id = 1;
        user.id = 7;
        app.id = 3;
        KorvoDBCaches::convoList()->addItem(QStringLiteral("g1"), &convo, false);
    }
    ~MessageTestRows() { KorvoDBCaches::convoList()->removeItem(QStringLiteral("g1")); }

    // The row with this _id joined with its translation, positioned on it.
    static std::unique_ptr<QSqlQuery> rowQuery(qint32 id)
    {
        auto query = std::make_unique<QSqlQuery>(KorvoDBAdapter::getConnection());
        query->prepare(QStringLiteral("SELECT * FROM Korvo_Message WM LEFT JOIN Korvo_Message_Translation WMT "
                                      "ON WM._id = WMT.cid WHERE WM._id = ?"));
        query->addBindValue(id);
        if (!query->exec() || !query->next())
            return nullptr;
        return query;
    }
    static QVariant column(qint32 id, const char *name)
    {
        return MessagingTestDatabase::scalar(
            QStringLiteral("SELECT %1 FROM Korvo_Message WHERE _id = %2").arg(QLatin1String(name)).arg(id));
    }
    static int rowCount()
    {
        return MessagingTestDatabase::scalar(QStringLiteral("SELECT COUNT(*) FROM Korvo_Message")).toInt();
    }

    bool ok = false;
    KorvoDBObject convo;
    KorvoDBObject user;
    KorvoDBObject app;
};
