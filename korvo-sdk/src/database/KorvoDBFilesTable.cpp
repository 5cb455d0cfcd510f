#include "database/KorvoDBFilesTable.h"

#include "database/KorvoDBAdapter.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

void KorvoDBFilesTable::addEntry(const QString &fileName, int state)
{
    QMutexLocker lock(&KorvoDBAdapter::dbMutex());
    QSqlQuery query = KorvoDBAdapter::forwardQuery();
    query.prepare(QStringLiteral("INSERT OR REPLACE INTO Korvo_Files(fileName, state) VALUES ( ?, ? );"));
    query.addBindValue(fileName);
    query.addBindValue(QString::number(state));
    if (!query.exec()) {
        qDebug().noquote() << "KorvoDBFilesTable::addEntry: " + query.lastError().text();
        KorvoDBAdapter::checkSqlError(query.lastError());
    }
    query.finish();
}

QStringList KorvoDBFilesTable::entriesWithState(int state)
{
    QMutexLocker lock(&KorvoDBAdapter::dbMutex());
    QStringList names;
    if (!KorvoDBAdapter::isConnectionOpen())
        return names;
    QSqlQuery query = KorvoDBAdapter::forwardQuery();
    if (query.exec(QStringLiteral("SELECT fileName from Korvo_Files where state = %1").arg(state))) {
        while (query.next())
            names << query.value(0).toString();
    }
    query.finish();
    return names;
}

void KorvoDBFilesTable::removeEntry(const QString &fileName)
{
    QMutexLocker lock(&KorvoDBAdapter::dbMutex());
    QSqlQuery query = KorvoDBAdapter::forwardQuery();
    query.prepare(QStringLiteral("DELETE from Korvo_Files where fileName = ?"));
    query.addBindValue(fileName);
    if (!query.exec()) {
        qDebug().noquote() << query.lastError().text();
        KorvoDBAdapter::checkSqlError(query.lastError());
    }
    query.finish();
}
