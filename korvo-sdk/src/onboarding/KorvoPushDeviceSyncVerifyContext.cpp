#include "onboarding/KorvoPushDeviceSyncVerifyContext.h"

#include "formats/DeviceLinkMessages.h"

#include "DeviceToDevice.pb.h"

#include <QDebug>

namespace KorvoCore {

KorvoPushDeviceSyncVerifyContext::KorvoPushDeviceSyncVerifyContext(KorvoSession *session,
                                                                   const QByteArray &primaryDevicePubkey)
    : KorvoDevicePushContext(type, session), primaryDevicePubkey(primaryDevicePubkey)
{
}

KorvoPushDeviceSyncVerifyContext::~KorvoPushDeviceSyncVerifyContext() = default;

bool KorvoPushDeviceSyncVerifyContext::buildRequestJson(QJsonObject &json)
{
    if (primaryDevicePubkey.isEmpty()) {
        qWarning().noquote() << typeName() + QStringLiteral(": Invalid/empty key specified.");
        return false;
    }
    const QByteArray serialized = DeviceLinkMessages::serialize(DeviceLinkMessages::verify(primaryDevicePubkey));
    if (serialized.isEmpty()) {
        qWarning().noquote() << typeName() + QStringLiteral(": Could not serialize verify.");
        return false;
    }
    json.insert(QStringLiteral("devicePayload"), QString::fromLatin1(serialized.toBase64()));
    return true;
}

} // namespace KorvoCore
