#pragma once

#include "onboarding/KorvoDevicePushContext.h"

#include <QByteArray>

namespace KorvoCore {

// Sends the new device its keys message and, when there is one, its backup
// message ("devicePayload", "messagePayload": serialised DeviceToDevice,
// Base64), for the server to relay to the new device's socket.
class KorvoPushNewDeviceContext : public KorvoDevicePushContext
{
    Q_OBJECT

public:
    static constexpr int type = 63;

    KorvoPushNewDeviceContext(KorvoSession *session, const QByteArray &devicePayload,
                              const QByteArray &messagePayload);
    ~KorvoPushNewDeviceContext() override;

    // False when there is nothing to send.
    bool buildRequestJson(QJsonObject &json) override;

    QByteArray devicePayload;
    QByteArray messagePayload;

signals:
    void signalRequestCompleted(KorvoCore::KorvoPushNewDeviceContext *context);
};

} // namespace KorvoCore
