#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <functional>
#include <memory>

struct identity_chain;
struct packet_decode_result;
struct parsed_packet;

namespace KorvoCore {

class KorvoKeyPair;
class KorvoMessage;
class KorvoSessionAccount;

// Work done on a received packet before its message is unlocked: the parse
// with its signature check against the sender's chain and, when this device's
// key was at hand, the key exchange that opens the payload. Owns what it holds.
struct KorvoPreparedUnlock
{
    KorvoPreparedUnlock() = default;
    KorvoPreparedUnlock(KorvoPreparedUnlock &&other) noexcept;
    KorvoPreparedUnlock &operator=(KorvoPreparedUnlock &&other) noexcept;
    KorvoPreparedUnlock(const KorvoPreparedUnlock &) = delete;
    KorvoPreparedUnlock &operator=(const KorvoPreparedUnlock &) = delete;
    ~KorvoPreparedUnlock();

    void reset();

    // The packet and the chain the signature was checked against, kept alive
    // with the parse.
    QByteArray packet;
    std::shared_ptr<const identity_chain> chain;
    parsed_packet *parsed = nullptr;
    // Null when the key exchange was left to the unlock.
    packet_decode_result *decoded = nullptr;
    // The stored (sealed) private key the key exchange used.
    QByteArray sealedKey;
};

// What the unlock of a received packet may take on the thread it runs on: the
// work prepared for it, the stored key pairs already read, and marks of used
// key pairs that are made later. Installed on one thread at a time (the commit
// thread while the log-on backlog is committed); without one the unlock works
// alone.
class KorvoUnlockAssist
{
public:
    virtual ~KorvoUnlockAssist() = default;

    // This thread's assist; null when none.
    static KorvoUnlockAssist *current();
    static void setCurrent(KorvoUnlockAssist *assist);

    // The work prepared for this message's packet; empty (parsed null) when none.
    virtual KorvoPreparedUnlock takePrepared(const KorvoMessage &message, const QByteArray &packet) = 0;
    // The stored key pair of this id; `load` reads it from the database.
    virtual std::shared_ptr<KorvoKeyPair> keyPair(qint32 keyId,
                                                  const std::function<std::shared_ptr<KorvoKeyPair>()> &load) = 0;
    // The key pair opened a packet: true when the assist makes the mark later.
    virtual bool deferConsume(const std::shared_ptr<KorvoKeyPair> &keyPair, KorvoSessionAccount *account) = 0;
};

} // namespace KorvoCore
