#pragma once

#include "messaging/KorvoComposeEnvironment.h"
#include "messaging/KorvoComposePacketEncoder.h"
#include "messaging/KorvoMessage.h"
#include "messaging/KorvoUser.h"

#include <QCryptographicHash>

// The compose context's view of a signed-in session for tests. Encoding is
// recorded and answered with a packet made of the inputs, unless a real
// crypto context is handed in, which encodes with the library.
class FakeComposeEnvironment : public KorvoCore::KorvoComposeEnvironment
{
public:
    KorvoCore::KorvoUser *selfUser() const override { return self; }
    QString senderAppId() const override { return appId; }
    QString senderDeviceIdHex() const override { return deviceIdHex; }
    QString correlationId() const override { return correlation; }
    bool hasCryptoContext() const override { return cryptoAlive; }
    QString cryptoIdHash(const QString &text) const override
    {
        return QString::fromLatin1(QCryptographicHash::hash("k:" + text.toUtf8(), QCryptographicHash::Sha256).toHex());
    }
    const KorvoCore::KorvoMessageSession *messageSession() const override { return nullptr; }
    qint64 appClockSeconds() const override { return clock; }
    void addToConvo(KorvoCore::KorvoConvo *, KorvoCore::KorvoMessage *record) const override
    {
        added.append(record);
    }
    void startBurnOnRead(KorvoCore::KorvoMessage *record, qint64 now) const override
    {
        burnStarts.append({record, now});
    }
    bool encodePacket(const PacketInput &in, PacketOutput &out) const override
    {
        ++encodeCalls;
        lastInput = in;
        if (realContext)
            return KorvoCore::KorvoComposePacketEncoder::encode(realContext, in, out);
        if (failEncoding)
            return false;
        out.packet = "packet:" + in.channelTag + ":" + QByteArray::number(in.nodes.size()) + ":" + in.body;
        out.messageKey = "message-key";
        return true;
    }

    KorvoCore::KorvoUser *self = nullptr;
    QString appId = QStringLiteral("own-app-id");
    QString deviceIdHex = QStringLiteral("0a0b");
    QString correlation = QStringLiteral("4242");
    bool cryptoAlive = true;
    qint64 clock = 1700000000;
    bool failEncoding = false;
    const crypto_ctx *realContext = nullptr;
    mutable int encodeCalls = 0;
    mutable PacketInput lastInput;
    mutable QList<KorvoCore::KorvoMessage *> added;
    mutable QList<QPair<KorvoCore::KorvoMessage *, qint64>> burnStarts;
};
