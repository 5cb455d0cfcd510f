#include "database/KorvoDBStorageReport.h"

#include "database/KorvoDBAdapter.h"

#include <QHash>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include <algorithm>

namespace {

constexpr double kMB = 1048576.0;
constexpr double kDetailThresholdMB = 1.0;

template<typename T>
void sortLargestFirst(QList<T> &items)
{
    std::stable_sort(items.begin(), items.end(), [](const T &a, const T &b) { return a.bytes > b.bytes; });
}

bool failed(const QSqlQuery &query)
{
    return query.lastError().type() != QSqlError::NoError;
}

QString mb(qint64 bytes)
{
    return QString::number(double(bytes) / kMB, 'f', 2);
}

} // namespace

void KorvoDBStorageReport::collect()
{
    tables.clear();
    totalBytes = 0;
    QSqlQuery pageCount = KorvoDBAdapter::execQuery(QStringLiteral("PRAGMA page_count"));
    QSqlQuery pageSize = KorvoDBAdapter::execQuery(QStringLiteral("PRAGMA page_size"));
    if (pageCount.next() && pageSize.next())
        totalBytes = pageCount.value(0).toLongLong() * pageSize.value(0).toLongLong();

    QSqlQuery stat = KorvoDBAdapter::execQuery(QStringLiteral("SELECT name, SUM(pgsize) FROM dbstat GROUP BY name"));
    if (failed(stat))
        return;
    QList<StorageItem> pages;
    while (stat.next())
        pages << StorageItem{stat.value(0).toString(), stat.value(1).toLongLong()};

    QSet<QString> tableNames;
    QSqlQuery names = KorvoDBAdapter::execQuery(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table'"));
    while (names.next())
        tableNames.insert(names.value(0).toString());
    QHash<QString, QString> indexTable;
    QSqlQuery indexes = KorvoDBAdapter::execQuery(
        QStringLiteral("SELECT name, tbl_name FROM sqlite_master WHERE type='index'"));
    while (indexes.next())
        indexTable.insert(indexes.value(0).toString(), indexes.value(1).toString());

    for (const StorageItem &item : std::as_const(pages)) {
        if (tableNames.contains(item.name))
            tables << TableStorage{item.name, item.bytes, 0, {}, {}};
    }
    const QLatin1String autoPrefix("sqlite_autoindex_");
    for (const StorageItem &item : std::as_const(pages)) {
        if (tableNames.contains(item.name))
            continue;
        QString owner = indexTable.value(item.name);
        if (owner.isEmpty() && item.name.startsWith(autoPrefix)) {
            const QString rest = item.name.mid(autoPrefix.size());
            owner = rest.left(rest.lastIndexOf(QLatin1Char('_')));
        }
        for (TableStorage &table : tables) {
            if (table.name == owner) {
                table.indexes << item;
                table.bytes += item.bytes;
                break;
            }
        }
    }

    for (TableStorage &table : tables) {
        sortLargestFirst(table.indexes);
        // Names come from the database's own catalog, quoted as identifiers.
        const QString quoted = QLatin1Char('"') + QString(table.name).replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
        QSqlQuery count = KorvoDBAdapter::execQuery(QStringLiteral("SELECT COUNT(*) FROM %1").arg(quoted));
        if (count.next())
            table.rows = count.value(0).toInt();
        QStringList columnNames;
        QSqlQuery info = KorvoDBAdapter::execQuery(QStringLiteral("PRAGMA table_info(%1)").arg(quoted));
        while (info.next())
            columnNames << info.value(1).toString();
        if (columnNames.isEmpty())
            continue;
        QStringList terms;
        for (const QString &column : std::as_const(columnNames))
            terms << QStringLiteral("SUM(LENGTH(CAST(\"%1\" AS BLOB)))").arg(QString(column).replace(QLatin1Char('"'), QLatin1String("\"\"")));
        QSqlQuery sums = KorvoDBAdapter::execQuery(
            QStringLiteral("SELECT %1 FROM %2").arg(terms.join(QStringLiteral(", ")), quoted));
        if (sums.next()) {
            for (int i = 0; i < columnNames.size(); ++i)
                table.columns << StorageItem{columnNames[i], sums.isNull(i) ? 0 : sums.value(i).toLongLong()};
        }
        sortLargestFirst(table.columns);
    }
    sortLargestFirst(tables);
}

QString KorvoDBStorageReport::toText() const
{
    auto percent = [this](qint64 bytes) {
        return QString::number(totalBytes > 0 ? double(bytes) * 100.0 / double(totalBytes) : 0.0, 'f', 1);
    };
    auto itemLine = [&](const char *label, const QString &name, qint64 bytes) {
        return QStringLiteral("  %1 %2  %3 MB %4\n")
            .arg(QLatin1String(label), name.leftJustified(40, QLatin1Char(' ')),
                 mb(bytes).rightJustified(8, QLatin1Char(' ')),
                 (QStringLiteral("(") + percent(bytes) + QStringLiteral("%)")).leftJustified(8, QLatin1Char(' ')));
    };
    QString text = QStringLiteral("=== Database Storage Report (") + mb(totalBytes) + QStringLiteral(" MB total) ===\n");
    QStringList small;
    for (const TableStorage &table : tables) {
        if (double(table.bytes) / kMB < kDetailThresholdMB) {
            small << table.name + QLatin1Char(' ') + mb(table.bytes) + QStringLiteral(" MB");
            continue;
        }
        text += QStringLiteral("%1  %2 MB  (%3%)  rows=%4\n")
                    .arg(table.name.leftJustified(35, QLatin1Char(' ')), mb(table.bytes), percent(table.bytes))
                    .arg(table.rows);
        qint64 accounted = 0;
        for (const StorageItem &index : table.indexes) {
            text += itemLine("[index]   ", index.name, index.bytes);
            accounted += index.bytes;
        }
        for (const StorageItem &column : table.columns) {
            if (column.bytes == 0)
                continue;
            text += itemLine("[column]  ", column.name, column.bytes);
            accounted += column.bytes;
        }
        if (table.bytes - accounted > 0)
            text += itemLine("[overhead]", QStringLiteral("page frag + B-tree internals"), table.bytes - accounted);
    }
    if (!small.isEmpty())
        text += QStringLiteral("\n--- Tables under ") + QString::number(kDetailThresholdMB, 'f', 1)
              + QStringLiteral(" MB ---\n") + small.join(QStringLiteral(" | ")) + QLatin1Char('\n');
    return text;
}

void KorvoDBStorageReport::logStats()
{
    collect();
    for (const QString &line : toText().split(QLatin1Char('\n')))
        qDebug().noquote() << "DB_STATS: " + line;
}

QString KorvoDBStorageReport::reportText()
{
    KorvoDBStorageReport report;
    report.collect();
    return report.toText();
}
