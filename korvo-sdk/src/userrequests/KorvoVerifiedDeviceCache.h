#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QHash>
#include <QMutex>

struct node;

namespace KorvoCore {

// Devices whose identity chain (and, with an ECC identity, whose node) has
// verified, by the exact bytes that were checked. Every send validates its
// recipients again and gets the same keys and signatures back; checking
// those anew cost several P-521 verifications per device and send. A hit
// hands out a copy of the verified node, which keeps its verified status,
// so the encoder does not verify it again either. Any changed byte (a new
// root key, signature or identity) misses and is verified in full. Only
// successes are kept. Process-wide, used from the global thread pool.
class KorvoVerifiedDeviceCache
{
public:
    static constexpr int maxEntries = 4096;

    static KorvoVerifiedDeviceCache &instance();

    KorvoVerifiedDeviceCache() = default;
    ~KorvoVerifiedDeviceCache();
    KorvoVerifiedDeviceCache(const KorvoVerifiedDeviceCache &) = delete;
    KorvoVerifiedDeviceCache &operator=(const KorvoVerifiedDeviceCache &) = delete;

    // The key of one check: every input, each with its length in front.
    static QByteArray keyFor(const QByteArrayList &fields);

    // True when these bytes verified before; with an ECC identity `copy`
    // receives a verified copy of the node (owned by the caller). False
    // when unknown, or when the copy cannot be made.
    bool find(const QByteArray &key, node **copy);
    // Keeps a success; `verified` (may be null for a chain without an ECC
    // identity) is copied, the caller keeps its own. A full cache starts
    // again empty.
    void remember(const QByteArray &key, const node *verified);
    void clear();
    int size() const;

private:
    mutable QMutex m_lock;
    QHash<QByteArray, node *> m_entries;
};

} // namespace KorvoCore
