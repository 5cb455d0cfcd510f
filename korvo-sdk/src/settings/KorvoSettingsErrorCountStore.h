#pragma once

#include "keystorage/KeychainErrorCountStore.h"

// The keychain error counter's values in the main settings store, whichever
// main store is open at the time of each access (none: nothing is read or
// kept).
class KorvoSettingsErrorCountStore : public KeychainErrorCountStore
{
public:
    QString text(const QString &key) const override;
    void setText(const QString &key, const QString &value) override;
};
