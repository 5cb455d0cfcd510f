#include "database/QSQLCipherDriverPlugin.h"

#include "database/QSQLCipherDriver.h"

#include <QSqlDatabase>

#include <mutex>

namespace {

class QSQLCipherDriverCreator : public QSqlDriverCreatorBase
{
public:
    QSqlDriver *createObject() const override
    {
        QSQLCipherDriverPlugin plugin;
        return plugin.create(QSQLCipherDriverPlugin::driverKey());
    }
};

} // namespace

QSQLCipherDriverPlugin::QSQLCipherDriverPlugin(QObject *parent) : QSqlDriverPlugin(parent) {}

QString QSQLCipherDriverPlugin::driverKey()
{
    return QStringLiteral("QSQLCIPHER_KORVO");
}

QStringList QSQLCipherDriverPlugin::keys()
{
    return {driverKey()};
}

QSqlDriver *QSQLCipherDriverPlugin::create(const QString &key)
{
    if (key.compare(driverKey(), Qt::CaseSensitive) != 0)
        return nullptr;
    return new QSQLCipherDriver();
}

void QSQLCipherDriverPlugin::registerDriver()
{
    // Qt keeps the creator for the rest of the process and, in this Qt
    // version, never frees it; holding it here as well keeps it a
    // process-lifetime object rather than one nobody can reach at exit
    // (volatile, so the store is not optimised away).
    static QSqlDriverCreatorBase *volatile creator = nullptr;
    static std::once_flag once;
    std::call_once(once, [] {
        creator = new QSQLCipherDriverCreator();
        QSqlDatabase::registerSqlDriver(driverKey(), creator);
    });
}
