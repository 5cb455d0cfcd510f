#pragma once

#include "database/KorvoNotifyList.h"

#include <QHash>
#include <QModelIndex>
#include <QVariant>

// One conversation's cache of messages, keyed by message identifier.
class KorvoMessageList : public KorvoNotifyList
{
public:
    using KorvoNotifyList::KorvoNotifyList;

    virtual QHash<int, QByteArray> roleNames() const;
    virtual QVariant data(const QModelIndex &index, int role) const;
};
