#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

namespace KorvoCore {

class KorvoGetUserStatusContext;
class KorvoUser;

// One user's answer to a status request, and the record of a pending user
// action. Belongs to the request that parsed it until the refresh manager's
// action store takes it; the ownership fields are read and changed only
// under the store's mutex (KorvoUserStatusRefreshMgr::storeMutex).
class KorvoUserStatusResponse : public QObject
{
    Q_OBJECT

public:
    KorvoUserStatusResponse() = default;

    KorvoUser *user = nullptr;
    QString uname;
    QString networkId;
    bool isActive = false;
    bool isSuspended = false;
    bool isNonFederated = false;
    bool hasNoDevices = false;
    bool hasProfileChanged = false;
    bool hasKeyChanged = false;
    QByteArray signingKey;
    bool verified = true;
    int securityLevelId = 0;
    qint64 isIdle = 0;
    QString source;
    qint64 roomVersion = 0;

    // Ownership, under the store's mutex: the request that parsed the
    // record (null once it is gone or for records the store made) and
    // whether the action store holds it.
    KorvoGetUserStatusContext *origin = nullptr;
    bool inStore = false;
};

} // namespace KorvoCore
