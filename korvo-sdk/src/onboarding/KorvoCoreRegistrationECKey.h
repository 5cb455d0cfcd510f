#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QtGlobal>

class CryptoInterfaceECCKeyPair;

namespace KorvoCore {

// The public half of a message key pair as the password registration sends
// it: identifier, public key and the node's signature over it. Made from a
// key pair record; from none it stays empty with identifier 0.
class KorvoRegistrationECKey
{
public:
    explicit KorvoRegistrationECKey(const CryptoInterfaceECCKeyPair *pair);

    // Puts "eccid" (number), "eccpub" and "eccsig" (Base64) into `object`.
    void writeJson(QJsonObject &object) const;

    qint64 eccid = 0;
    QByteArray eccpub;
    QByteArray eccsig;
};

} // namespace KorvoCore
