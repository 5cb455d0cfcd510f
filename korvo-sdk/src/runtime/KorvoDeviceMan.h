#pragma once

#include "database/KorvoManager.h"

#include <QObject>
#include <QString>

namespace KorvoCore {

class KorvoDeviceSuspendContext;
class KorvoSession;

// The device manager of a signed-in session: asks the server to suspend one
// of the account's devices and reports the outcome. The session owns it.
class KorvoDeviceMan : public QObject, public KorvoManager
{
    Q_OBJECT

public:
    explicit KorvoDeviceMan(KorvoSession *session, QObject *parent = nullptr);
    ~KorvoDeviceMan() override;

    KorvoSession *session() const { return m_session; }

    // Sends the suspension of the device with this app id through the
    // runtime's task service; the outcome arrives as deviceSuspended. Always
    // true: a request the runtime cannot take is reported as failed.
    bool suspendDevice(const QString &appId);

signals:
    void deviceSuspended(const QString &appId, bool isSuccess);

private:
    void suspendDone(KorvoDeviceSuspendContext *context);

    KorvoSession *m_session = nullptr;
};

} // namespace KorvoCore
