#pragma once

#include "database/KorvoDBColumnIndexes.h"

class QSqlQuery;

namespace KorvoCore {

// The column positions of a message statement, worked out once for each
// statement text and column layout. Finding some forty names in a record one
// by one costs a good share of reading a whole page, and the same few
// statements are read over and over. A layout that differs from the one
// remembered for the same text (a migration added or moved a column) is
// worked out again.
class KorvoMessageColumnCache
{
public:
    // The positions for the executed query's current columns.
    static MessageTranslationColumnIndexes columnsFor(const QSqlQuery &query);
    // Forgets every remembered layout.
    static void clear();
};

} // namespace KorvoCore
