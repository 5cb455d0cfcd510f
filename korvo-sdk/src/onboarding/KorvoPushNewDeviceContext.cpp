#include "onboarding/KorvoPushNewDeviceContext.h"

namespace KorvoCore {

KorvoPushNewDeviceContext::KorvoPushNewDeviceContext(KorvoSession *session, const QByteArray &devicePayload,
                                                     const QByteArray &messagePayload)
    : KorvoDevicePushContext(type, session), devicePayload(devicePayload), messagePayload(messagePayload)
{
}

KorvoPushNewDeviceContext::~KorvoPushNewDeviceContext() = default;

bool KorvoPushNewDeviceContext::buildRequestJson(QJsonObject &json)
{
    bool added = false;
    if (!devicePayload.isEmpty()) {
        json.insert(QStringLiteral("devicePayload"), QString::fromLatin1(devicePayload.toBase64()));
        added = true;
    }
    if (!messagePayload.isEmpty()) {
        json.insert(QStringLiteral("messagePayload"), QString::fromLatin1(messagePayload.toBase64()));
        added = true;
    }
    return added;
}

} // namespace KorvoCore
