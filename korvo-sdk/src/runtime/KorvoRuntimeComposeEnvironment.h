#pragma once

#include "messaging/KorvoComposeEnvironment.h"

// The runtime's answer to what a compose context asks of the signed-in
// session: the self user, the device's app id and device identifier, the
// correlation id, the crypto context's keyed hashes and packet encoding, and
// the application clock. Installed with KorvoComposeCtx::setEnvironment at
// start-up and taken back at shut-down. Outbox records get the installed
// message session and are listed in their conversations.
class KorvoRuntimeComposeEnvironment : public KorvoCore::KorvoComposeEnvironment
{
public:
    KorvoCore::KorvoUser *selfUser() const override;
    QString senderAppId() const override;
    QString senderDeviceIdHex() const override;
    QString correlationId() const override;
    bool hasCryptoContext() const override;
    QString cryptoIdHash(const QString &text) const override;
    const KorvoCore::KorvoMessageSession *messageSession() const override;
    qint64 appClockSeconds() const override;
    void addToConvo(KorvoCore::KorvoConvo *convo, KorvoCore::KorvoMessage *record) const override;
    void startBurnOnRead(KorvoCore::KorvoMessage *record, qint64 now) const override;
    bool encodePacket(const PacketInput &in, PacketOutput &out) const override;

    void install();
    static void uninstall();
};
