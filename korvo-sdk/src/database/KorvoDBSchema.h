#pragma once

#include <QLatin1String>
#include <QStringList>

#include <vector>

// The account database's current schema: its tables, their columns and
// constraints, and its indexes, as the statements that create them. The
// adapter creates a new database from it; the migrations refer to it for the
// current definition of a table.
class KorvoDBSchema
{
public:
    static constexpr int currentVersion = 34;

    struct Column
    {
        QLatin1String name;
        const char *type;
        const char *constraint; // "" when the column has none
    };

    struct Table
    {
        QLatin1String name;
        std::vector<Column> columns;
        std::vector<const char *> constraints; // table constraints, after the columns
        bool integrationOnly;                  // created only for the integration client
    };

    // Every table, in creation order: the messaging model first, then the
    // integration client's tables.
    static const std::vector<Table> &tables();
    // The table of that name (exact spelling), or null.
    static const Table *table(QLatin1String name);

    static QString createTableStatement(const Table &table);
    static QStringList createTableStatements(bool integrationClient);
    static QStringList createIndexStatements(bool integrationClient);
};
