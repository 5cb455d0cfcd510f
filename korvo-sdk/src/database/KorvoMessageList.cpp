#include "database/KorvoMessageList.h"

QHash<int, QByteArray> KorvoMessageList::roleNames() const
{
    return {{Qt::UserRole + 1, QByteArrayLiteral("msgid")}};
}

QVariant KorvoMessageList::data(const QModelIndex &, int) const
{
    return QVariant();
}
