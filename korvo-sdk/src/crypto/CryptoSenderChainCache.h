#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <memory>
#include <mutex>

#include "identity.h"

// The public identity chains of message senders, kept by the exact inputs
// they were made from. Making a chain imports and checks two P-521 public
// keys; every received message of a device needs the same chain, and the
// library's packet parser copies the chain it is given, sharing the
// imported keys. Chains are only read once made; the library's lazily
// decoded key forms are installed atomically. Safe from any thread.
class CryptoSenderChainCache
{
public:
    static CryptoSenderChainCache &instance();

    // The chain of these inputs, made on first use; null when they make none
    // (nothing is kept then).
    std::shared_ptr<const identity_chain> chain(const QString &rootIdHex, const QString &nodeIdHex,
                                                const QByteArray &rootKey, const QByteArray &nodeSignature,
                                                const QByteArray &nodeKey);
    int size() const;
    void clear();

private:
    static constexpr int Capacity = 256;
    struct Entry
    {
        std::shared_ptr<const identity_chain> chain;
        quint64 lastUse = 0;
    };
    void evictOldest();

    mutable std::mutex m_mutex;
    QHash<QByteArray, Entry> m_entries;
    quint64 m_clock = 0;
};
