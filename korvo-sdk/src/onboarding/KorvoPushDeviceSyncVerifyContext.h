#pragma once

#include "onboarding/KorvoDevicePushContext.h"

#include <QByteArray>

namespace KorvoCore {

// The existing device's answer on the code road: its alternative public key
// (base-32 text) in a verify message, relayed to the new device, which then
// shows the verification code.
class KorvoPushDeviceSyncVerifyContext : public KorvoDevicePushContext
{
    Q_OBJECT

public:
    static constexpr int type = 64;

    KorvoPushDeviceSyncVerifyContext(KorvoSession *session, const QByteArray &primaryDevicePubkey);
    ~KorvoPushDeviceSyncVerifyContext() override;

    // False (nothing is sent) for an empty key.
    bool buildRequestJson(QJsonObject &json) override;

    QByteArray primaryDevicePubkey;

signals:
    void signalRequestCompleted(KorvoCore::KorvoPushDeviceSyncVerifyContext *context);
};

} // namespace KorvoCore
