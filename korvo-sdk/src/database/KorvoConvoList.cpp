#include "database/KorvoConvoList.h"

QHash<int, QByteArray> KorvoConvoList::roleNames() const
{
    return {{Qt::UserRole + 1, QByteArrayLiteral("convoid")}};
}

QVariant KorvoConvoList::data(const QModelIndex &, int) const
{
    return QVariant();
}
