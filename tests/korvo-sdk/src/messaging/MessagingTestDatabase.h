#pragma once

#include "crypto/CryptoInterface.h"
#include "database/KorvoDBAdapter.h"
#include "database/KorvoDBKeyCrypto.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>

#include <memory>

// A fresh encrypted account database in a temporary folder, open on the
// calling thread while the object lives.
class MessagingTestDatabase
{
public:
    MessagingTestDatabase()
        : m_dir(std::make_unique<QTemporaryDir>())
    {
        KorvoDBAdapter::setDataDirectory(m_dir->path());
        KorvoDBAdapter::setEncrypted(true);
        KorvoDBAdapter::setKeyCrypto(nullptr);
        KorvoDBAdapter::setOpenSteps({});
        KorvoDBAdapter::setDBFileName(QStringLiteral("korvo_db.sqlite"));
        bool lockFailed = true;
        m_open = KorvoDBAdapter::initializeDB(QString::fromLatin1(generateCipherKey().toHex()),
                                              &lockFailed, nullptr, nullptr)
                 && !lockFailed;
    }
    ~MessagingTestDatabase() { KorvoDBAdapter::closeDB(); }
    MessagingTestDatabase(const MessagingTestDatabase &) = delete;
    MessagingTestDatabase &operator=(const MessagingTestDatabase &) = delete;

    bool isOpen() const { return m_open; }
    QString path() const { return m_dir->path(); }

    // Runs one statement; false on error.
    static bool exec(const QString &statement)
    {
        QSqlQuery q(KorvoDBAdapter::getConnection());
        return q.exec(statement);
    }
    // The first column of the first row, invalid when there is none.
    static QVariant scalar(const QString &statement)
    {
        QSqlQuery q(KorvoDBAdapter::getConnection());
        if (!q.exec(statement) || !q.next())
            return {};
        return q.value(0);
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    bool m_open = false;
};
