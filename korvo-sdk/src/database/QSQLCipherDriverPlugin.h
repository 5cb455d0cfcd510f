#pragma once

#include <QSqlDriverPlugin>
#include <QStringList>

// Hands out the encrypted database's SQL driver under its one key, and makes
// that key known to Qt SQL.
class QSQLCipherDriverPlugin : public QSqlDriverPlugin
{
    Q_OBJECT

public:
    explicit QSQLCipherDriverPlugin(QObject *parent = nullptr);

    // A new driver for the key "QSQLCIPHER_KORVO" (exact, case-sensitive), else null.
    QSqlDriver *create(const QString &key) override;

    static QString driverKey();
    static QStringList keys();

    // Registers the driver with Qt SQL under driverKey(). Idempotent and
    // thread-safe; call it before the first connection is added.
    static void registerDriver();
};
