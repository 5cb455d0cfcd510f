#pragma once

#include "DatabaseQueriesSupport.h"

#include "crypto/CryptoInterface.h"
#include "database/KorvoDBAdapter.h"

#include <QTemporaryDir>

#include <memory>

// A fresh account database opened through the adapter, with the seeded
// conversation loaded.
class SeededDatabase
{
public:
    bool open(const QString &script = QStringLiteral("seed-conversation.sql"))
    {
        m_dir = std::make_unique<QTemporaryDir>();
        if (!m_dir->isValid())
            return false;
        KorvoDBAdapter::setDataDirectory(m_dir->path());
        bool lockFailed = false;
        m_key = QString::fromLatin1(generateCipherKey().toHex());
        if (!KorvoDBAdapter::initializeDB(m_key, &lockFailed, nullptr, nullptr))
            return false;
        return script.isEmpty()
            || runScript(db(), QStringLiteral(KORVO_QUERIES_TEST_DATA "/fixtures/") + script);
    }
    void close()
    {
        KorvoDBAdapter::closeDB();
        m_dir.reset();
    }
    QSqlDatabase db() const { return KorvoDBAdapter::getConnection(); }
    // The key text the database was created with.
    QString key() const { return m_key; }
    bool exec(const QString &statement) const { return QSqlQuery(db()).exec(statement); }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_key;
};

// The `_id` of every row of an executed query (or "error").
inline QList<int> ids(QSqlQuery &query)
{
    QList<int> out;
    if (!query.exec())
        return {-1};
    while (query.next())
        out << query.value(QStringLiteral("_id")).toInt();
    return out;
}
