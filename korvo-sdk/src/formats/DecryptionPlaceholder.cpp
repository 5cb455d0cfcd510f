#include "formats/DecryptionPlaceholder.h"

#include "formats/MessageTypeCode.h"
#include "formats/UploadErrorList.h"

#include "MessageBody.pb.h"

#include <QCoreApplication>
#include <QDebug>

namespace DecryptionPlaceholder {

std::optional<MessageBody> build(const Input &input)
{
    if (input.vGroupID.isEmpty()) {
        qWarning() << "DECRYPTION ERROR: Cannot create placeholder for decryption error, vgroupID is empty.";
        return std::nullopt;
    }
    MessageBody body;
    MessageBody_DecryptionError *error = body.mutable_decryptionerror();
    error->set_sourcedevice(UploadErrorList::kThisDeviceKind);
    error->set_messagetype(static_cast<quint64>(static_cast<qint64>(input.messageType)));
    error->set_haskey(input.key.has_value());
    error->set_keyeccid(input.key ? input.key->eccid : 0);
    error->set_keyisfallback(input.key ? input.key->isFallback : false);
    if (input.appId)
        error->set_appid(input.appId->toStdString());
    error->set_debugmessage(input.failureText.toStdString());
    return body;
}

QString displayText(const MessageBody &placeholder, const QString &senderDisplayName)
{
    const auto type = static_cast<qint64>(placeholder.decryptionerror().messagetype());
    if (type >= INT_MIN && type <= INT_MAX && MessageTypeCode::isControlClass(static_cast<int>(type)))
        return QCoreApplication::translate("MessageBody", "%1 has changed settings: ").arg(senderDisplayName);
    return QCoreApplication::translate("MessageBody", "Unable to read message.");
}

} // namespace DecryptionPlaceholder
