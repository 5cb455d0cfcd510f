#pragma once

#include "database/KorvoNotifyList.h"

#include <QHash>
#include <QModelIndex>
#include <QVariant>

// The process-wide cache of conversations, keyed by the conversation's vGroupID.
class KorvoConvoList : public KorvoNotifyList
{
public:
    using KorvoNotifyList::KorvoNotifyList;

    virtual QHash<int, QByteArray> roleNames() const;
    virtual QVariant data(const QModelIndex &index, int role) const;
};
