#pragma once

#include "FakeUserItem.h"

#include <QObject>
#include <QQmlEngine>

// Stands in for the user models ("directoryModel", "msgInfoUsersModel"):
// rows are added by the test and found by exact user id.
class FakeUserModel : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    Q_INVOKABLE void addUser(const QString &userId, const QString &displayName,
                             const QString &profilePic = QString(), bool isInactive = false)
    {
        auto *item = new FakeUserItem(this);
        item->userId = userId;
        item->displayName = displayName;
        item->profilePic = profilePic;
        item->isInactive = isInactive;
        QQmlEngine::setObjectOwnership(item, QQmlEngine::CppOwnership);
    }
    Q_INVOKABLE void clear() { qDeleteAll(findChildren<FakeUserItem *>(Qt::FindDirectChildrenOnly)); }

    Q_INVOKABLE QObject *findItem(const QString &userId) const
    {
        if (userId.trimmed().isEmpty())
            return nullptr;
        for (FakeUserItem *item : findChildren<FakeUserItem *>(Qt::FindDirectChildrenOnly)) {
            if (item->userId == userId)
                return item;
        }
        return nullptr;
    }
};
