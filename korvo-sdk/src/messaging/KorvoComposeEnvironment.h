#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>

struct node;

namespace KorvoCore {

class KorvoConvo;
class KorvoMessage;
class KorvoMessageSession;
class KorvoUser;

// What a compose context needs of the signed-in session and the crypto
// library, installed once by the runtime (KorvoComposeCtx::setEnvironment).
// With none installed a compose context has no sender identity, no crypto
// context (empty sender hashes, with the warning) and cannot encode.
class KorvoComposeEnvironment
{
public:
    // The plain packet fields and the devices to encrypt them for.
    struct PacketInput
    {
        quint64 ttl = 0;
        quint64 bor = 0;
        QByteArray channelTag; // the conversation id, local 8-bit encoding
        quint16 contentType = 0;
        QByteArray body;
        QList<std::shared_ptr<node>> nodes; // in target order
    };
    struct PacketOutput
    {
        QByteArray packet;     // serialised packet
        QByteArray messageKey; // serialised message key, kept on the outbox record
    };

    virtual ~KorvoComposeEnvironment() = default;

    // The signed-in user's record; null when none.
    virtual KorvoUser *selfUser() const = 0;
    // The signed-in device's app id.
    virtual QString senderAppId() const = 0;
    // Hex of the device identifier of the session's crypto context; empty
    // without one.
    virtual QString senderDeviceIdHex() const = 0;
    virtual QString correlationId() const = 0;
    // False while the session is closing (its crypto context is gone).
    virtual bool hasCryptoContext() const = 0;
    // The crypto context's keyed hash of the text, lower-case hex.
    virtual QString cryptoIdHash(const QString &text) const = 0;
    // The session as the message records see it.
    virtual const KorvoMessageSession *messageSession() const = 0;
    // Unix seconds of the application clock.
    virtual qint64 appClockSeconds() const = 0;
    // Lists the record in the conversation's messages.
    virtual void addToConvo(KorvoConvo *convo, KorvoMessage *record) const = 0;
    // Starts the record's burn-on-read countdown at the clock's time (-1
    // without a clock).
    virtual void startBurnOnRead(KorvoMessage *record, qint64 now) const = 0;
    // Encrypts the payload for the nodes; false on any failure.
    virtual bool encodePacket(const PacketInput &in, PacketOutput &out) const = 0;
};

} // namespace KorvoCore
