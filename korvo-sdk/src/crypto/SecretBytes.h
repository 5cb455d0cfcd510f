#pragma once

#include <QByteArray>

// Wipes secret bytes in a way the compiler may not drop as a dead store.
class SecretBytes
{
public:
    // Overwrites every byte of `bytes` with zero; the size stays.
    static void wipe(QByteArray &bytes);
};
