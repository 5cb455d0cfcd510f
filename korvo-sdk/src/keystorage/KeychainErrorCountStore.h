#pragma once

#include <QString>

// Where the keychain error counter keeps its few text values: the main
// settings store in the running client. The settings layer answers it; the
// runtime hands it to the key storage set-up.
class KeychainErrorCountStore
{
public:
    virtual ~KeychainErrorCountStore() = default;

    // The stored text of `key`; empty when absent or when no store is open.
    virtual QString text(const QString &key) const = 0;
    // Stores `value` under `key` and flushes it; does nothing when no store
    // is open.
    virtual void setText(const QString &key, const QString &value) = 0;
};
